#pragma once
// The transmit ring, filled by the program's thread. The pump sends at most
// one byte per call, and only while CTS is up and the transmitter holding
// register is empty. The burst pump fills the transmit FIFO (when the UART
// has one switched on) and, once the port's interrupt handler shares the
// queue, hands the rest to the transmit interrupt: the handler refills the
// FIFO each time it runs empty, so the line stays busy while the program's
// thread is elsewhere.
//
// Shared with the handler, every change of the read side and of the
// positions is made with interrupts off (the handler never runs then), and
// the count is an atomic that loops read freely. Bytes leave in queue order
// whichever side sends them, since only one side sends at a time.

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "serial/FlowControl.h"

namespace pc {
class Cpu;
}

namespace serial {

class TxQueue {
public:
    static constexpr uint16_t Size = 1280;

    explicit TxQueue(FlowControl& flow) : m_flow(flow) {}

    // Appends without checking room; producers check count() first.
    void put(uint8_t byte);
    // Sends at most one byte; true when one went out.
    bool pump();
    // Sends what the transmitter takes at once (16 bytes with the FIFO on,
    // else 1) and, with a handler sharing the queue, switches on the
    // transmit interrupt for the rest; the number sent by this call (none
    // while the interrupt already carries the queue).
    uint16_t pumpBurst();
    // The transmitter's depth, as the port's set-up found it.
    void setBurst(uint8_t bytes) { m_burst = bytes == 0 ? 1 : bytes; }
    uint8_t burst() const { return m_burst; }
    // Empties the queue and switches the transmit interrupt off; bytes
    // already in the UART still go out.
    void reset();

    uint16_t count() const { return m_count.load(std::memory_order_acquire); }

    // In-place block access: reset(), write a block from data()[0], then
    // setCount(length) and pump until count() is 0.
    std::span<uint8_t, Size> data() { return m_data; }
    void setCount(uint16_t count);

    // The port's handler takes part from now on (cpu: the interrupts it
    // runs under), or no longer (nullptr; the transmit interrupt goes off).
    void shareWithHandler(pc::Cpu* cpu);
    // True while the transmit interrupt carries the queue.
    bool interruptCarries() const { return m_interruptOn.load(std::memory_order_acquire); }
    // The transmit interrupt off, with interrupts already off (the line
    // programming rewrites the Interrupt Enable Register itself).
    void forgetInterrupt() { m_interruptOn.store(false, std::memory_order_release); }

    // The handler's part, on the transmitter-empty interrupt: refills the
    // FIFO, and switches the interrupt off once the queue is empty or CTS is
    // down (the pumps take over again when it is back).
    void refillFromHandler();

private:
    void takeByte();
    // Up to m_burst bytes while CTS is up and the holding register empty.
    uint16_t sendBurst();
    void setInterrupt(bool on);

    FlowControl& m_flow;
    pc::Cpu* m_cpu = nullptr;
    std::array<uint8_t, Size> m_data{};
    uint16_t m_write = 0;
    uint16_t m_read = 0;
    std::atomic<uint16_t> m_count{0};
    uint8_t m_burst = 1;
    std::atomic<bool> m_interruptOn{false};
};

}  // namespace serial
