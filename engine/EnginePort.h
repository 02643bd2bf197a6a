#pragma once
// The engine's serial layer: up to eight open ports, numbered 1 to 8 (the
// handle; 0 is none), each with its own interrupt handler on the port's IRQ
// filling a receive ring, RTS flow control at 90 % of the ring, and the
// UART's interrupt enable and modem control registers, the IRQ's mask bit
// and its vector put back when the port is closed. Every open port is closed
// when the table goes, however the program ends.
//
// The handler runs on the machine's interrupt thread. The ring is shared
// without a lock (one writer, one reader); the modem control register and a
// purge are changed with interrupts disabled.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pc/Cpu.h"

namespace pc {
class Machine;
}

namespace engine {

enum class PortError : uint16_t {
    None = 0,
    NotOpen = 20000,
    NoFreeRecord = 20001,
    NoUart = 20002,  // nothing answers at the base address
    InvalidHandle = 20003,
};

inline constexpr uint16_t PortRecordCount = 8;
inline constexpr uint16_t PortRingMaxBytes = 32767;
// At least this many bytes between the high-water mark and an empty ring.
inline constexpr uint16_t PortMinHighWater = 10;

struct PortCounters {
    uint16_t interrupts = 0;
    uint16_t reads = 0;
    uint16_t writes = 0;
    uint16_t lineErrors = 0;
    uint16_t overflows = 0;
};

class EnginePort {
public:
    explicit EnginePort(pc::Machine& machine);
    // Closes every port still open.
    ~EnginePort();
    EnginePort(const EnginePort&) = delete;
    EnginePort& operator=(const EnginePort&) = delete;

    // The status of the last operation.
    [[nodiscard]] bool ok() const { return m_error == PortError::None; }
    [[nodiscard]] PortError error() const { return m_error; }

    // IRQ 0 opens the port without interrupts or a ring. Returns the
    // handle, 0 on failure.
    [[nodiscard]] uint16_t PortOpen(uint16_t base, uint16_t irq, uint16_t requestedSize);
    void PortClose(uint16_t handle);
    // Waits until a byte is there; callers test PortAvailable first.
    [[nodiscard]] uint8_t PortRead(uint16_t handle);
    [[nodiscard]] std::optional<uint8_t> PortPeek(uint16_t handle);
    [[nodiscard]] bool PortAvailable(uint16_t handle);
    // For a reader about to sleep until something happens: asks the handler
    // to wake the machine as soon as it hands over received bytes, and
    // returns whether bytes are already there (then there is nothing to wait
    // for). Without it the reader would sleep until the handler ends, which
    // on a streaming line is once the ring is full.
    [[nodiscard]] bool PortAskWakeOnReceive(uint16_t handle);
    // The reader is awake again: no wake-up wanted.
    void PortCancelWakeOnReceive(uint16_t handle);
    // The bytes waiting in the ring from the oldest on, as far as they lie
    // in one piece; valid until they are taken or the ring is purged.
    [[nodiscard]] std::span<const uint8_t> PortWaiting(uint16_t handle);
    // Takes count of those bytes, as count PortRead calls would.
    void PortTake(uint16_t handle, uint16_t count);
    // Waits until the transmitter can take a byte, then writes. With the
    // 16550's FIFO on, an empty holding register (line status bit 5) takes
    // a FIFO's worth of bytes before the next wait.
    void PortWrite(uint16_t handle, uint8_t byte);
    // Writes as many of bytes as the transmitter takes without waiting: with
    // the holding register empty and the transmit mask's modem lines up (one
    // look at each for up to a FIFO's worth), what the FIFO has room for.
    // Returns how many were written.
    [[nodiscard]] size_t PortWriteReady(uint16_t handle, std::span<const uint8_t> bytes);
    // The transmitter can take a byte and every modem status bit of the
    // transmit mask is set.
    [[nodiscard]] bool PortTransmitReady(uint16_t handle);
    // The transmitter can take a byte, whatever the modem status says.
    [[nodiscard]] bool PortHoldingEmpty(uint16_t handle);
    [[nodiscard]] bool PortCarrier(uint16_t handle);
    void PortPurge(uint16_t handle);
    // off false raises RTS, true drops it.
    void PortSetRts(uint16_t handle, bool off);
    void PortSetFlowLines(uint16_t handle, uint8_t bits);
    void PortSetTransmitMask(uint16_t handle, uint8_t bits);
    // A line break of divisor ÷ 200 BIOS ticks, at least one.
    void PortBreak(uint16_t handle);
    // 115200 ÷ the divisor; 75 for a divisor of 0 or a bad handle.
    [[nodiscard]] uint32_t PortBaud(uint16_t handle);

    // For tests and diagnostics.
    [[nodiscard]] uint16_t bytesWaiting(uint16_t handle) const;
    [[nodiscard]] uint16_t highWater(uint16_t handle) const;
    [[nodiscard]] uint16_t ringSize(uint16_t handle) const;
    [[nodiscard]] PortCounters counters(uint16_t handle) const;

private:
    struct Record {
        uint16_t base = 0;
        uint16_t irq = 0;
        // The handler drops the flow lines, PortRead raises them again.
        std::atomic<bool> flowOn{false};
        uint8_t flowLines = 0;
        uint16_t size = 0;
        uint16_t highWater = 0;
        uint16_t head = 0;  // the handler's
        uint16_t tail = 0;  // the program's
        // The handler adds to it, PortRead takes from it: each side moves
        // only its own index, so a read needs no interrupt lock unless the
        // flow lines change. The handler adds a burst's bytes at once.
        std::atomic<uint16_t> count{0};
        // Set by a reader going to sleep, taken by the handler that wakes it.
        std::atomic<bool> wakeOnReceive{false};
        std::vector<uint8_t> buffer;
        bool open = false;
        pc::InterruptHandler oldVector;
        uint8_t transmitMask = 0;
        uint8_t transmitFifoBytes = 1;  // bytes the transmitter takes once empty
        uint8_t transmitCredit = 0;     // of those, not yet written
        bool savedMaskBit = false;
        uint8_t savedModemControl = 0;
        uint8_t savedInterruptEnable = 0;
        PortCounters counters;
    };

    // The open record for a handle, or null with the error set.
    Record* openRecord(uint16_t handle);
    const Record* knownRecord(uint16_t handle) const;
    // One interrupt's stores: the ring's head as the handler moves it, the
    // bytes stored but not yet added to the ring's count, and an upper
    // bound of the count (the reader only ever lowers it), so the shared
    // count is read only where the bound reaches the mark or the ring's end.
    // room is how many bytes may be stored as they come, with none of
    // storeReceived's decisions due.
    struct ReceiveBurst {
        explicit ReceiveBurst(const Record& record);
        void findRoom(const Record& record);
        uint16_t head;
        uint16_t unpublished = 0;
        uint32_t bound;
        uint16_t room = 0;
    };
    void handleInterrupt(Record& record);
    // One received byte into the ring (or counted as an overflow), and the
    // flow lines dropped at the high-water mark. Stored bytes reach the
    // reader when publishReceived adds them to the ring's count.
    void storeReceived(Record& record, uint8_t byte, ReceiveBurst& burst);
    void publishReceived(Record& record, ReceiveBurst& burst);
    void raiseFlowLinesLocked(Record& record);
    // After a read: the flow lines up again once the ring is below its mark.
    void raiseFlowLinesIfBelowMark(Record& record, uint16_t count);
    void closeRecord(Record& record);
    bool transmitterFree(Record& record);
    void waitBriefly(unsigned attempt);
    uint8_t in(const Record& record, uint16_t offset);
    void out(const Record& record, uint16_t offset, uint8_t value);

    pc::Machine& m_machine;
    PortError m_error = PortError::None;
    std::array<Record, PortRecordCount> m_records;
};

}  // namespace engine
