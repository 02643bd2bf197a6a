#include "engine/EnginePort.h"

#include <algorithm>
#include <chrono>

#include "engine/EngineRegisters.h"
#include "pc/Machine.h"

namespace engine {

namespace {

constexpr uint32_t DivisorRate = 115200;
constexpr uint32_t RateWithoutDivisor = 75;
constexpr uint16_t BreakDivisorPerTick = 200;
constexpr uint32_t HighWaterPercent = 90;
// Below this a ring is too small to hold flow control back after a purge.
constexpr uint16_t PurgeFlowMinSize = 16;
// The handler makes the bytes it stored known to the reader at the end of a
// burst and at least this often within one: one atomic update for many
// bytes, while the reader still gets to work on a long burst.
constexpr uint16_t PublishEveryBytes = 256;
// A sleeping reader is woken in the middle of a burst once this many bytes
// wait in the ring: a data subpacket's length.
constexpr uint32_t WakeReaderBytes = 1024;

uint8_t vectorFor(uint16_t irq) {
    return static_cast<uint8_t>(irq < 8 ? Pic::MasterFirstVector + irq
                                        : Pic::SlaveFirstVector + (irq - 8));
}

uint16_t maskPortFor(uint16_t irq) {
    return irq < 8 ? Pic::MasterMask : Pic::SlaveMask;
}

uint8_t maskBitFor(uint16_t irq) {
    return static_cast<uint8_t>(1U << (irq & 7U));
}

// Ticks from start to now, across midnight.
uint32_t ticksSince(uint32_t start, uint32_t now) {
    return now >= start ? now - start : now + pc::TicksPerDay - start;
}

}  // namespace

EnginePort::EnginePort(pc::Machine& machine) : m_machine(machine) {}

EnginePort::~EnginePort() {
    for (Record& record : m_records) {
        if (record.open) {
            closeRecord(record);
        }
    }
}

uint8_t EnginePort::in(const Record& record, uint16_t offset) {
    return m_machine.ports().in8(static_cast<uint16_t>(record.base + offset));
}

void EnginePort::out(const Record& record, uint16_t offset, uint8_t value) {
    m_machine.ports().out8(static_cast<uint16_t>(record.base + offset), value);
}

EnginePort::Record* EnginePort::openRecord(uint16_t handle) {
    if (handle < 1 || handle > PortRecordCount) {
        m_error = PortError::InvalidHandle;
        return nullptr;
    }
    Record& record = m_records[handle - 1U];
    if (!record.open) {
        m_error = PortError::NotOpen;
        return nullptr;
    }
    m_error = PortError::None;
    return &record;
}

const EnginePort::Record* EnginePort::knownRecord(uint16_t handle) const {
    if (handle < 1 || handle > PortRecordCount || !m_records[handle - 1U].open) {
        return nullptr;
    }
    return &m_records[handle - 1U];
}

uint16_t EnginePort::PortOpen(uint16_t base, uint16_t irq, uint16_t requestedSize) {
    auto free = std::find_if(m_records.begin(), m_records.end(),
                             [](const Record& record) { return !record.open; });
    if (free == m_records.end()) {
        m_error = PortError::NoFreeRecord;
        return 0;
    }
    Record& record = *free;
    record.base = base;
    // The first reading clears the delta bits a UART may hold; in the second
    // they are 0 on a UART and set where nothing answers.
    (void)in(record, UartRegister::ModemStatus);
    // An IRQ outside the two controllers would name a vector that is not an
    // interrupt line's: no port answers there either.
    if ((in(record, UartRegister::ModemStatus) & ModemStatus::Deltas) != 0 || irq > Pic::LastIrq) {
        m_error = PortError::NoUart;
        return 0;
    }
    record.irq = irq;
    record.flowOn = true;
    record.flowLines = ModemControl::RequestToSend;
    record.transmitMask = 0;
    record.transmitCredit = 0;
    record.head = record.tail = 0;
    record.count = 0;
    record.counters = {};
    record.size = 0;
    record.highWater = PortMinHighWater;

    {
        pc::InterruptsDisabled guard(m_machine.cpu());
        record.savedInterruptEnable = in(record, UartRegister::InterruptEnable);
        record.savedModemControl = in(record, UartRegister::ModemControl);
        out(record, UartRegister::ModemControl,
            static_cast<uint8_t>(record.savedModemControl & ~ModemControl::Out2));
        (void)in(record, UartRegister::Data);
        (void)in(record, UartRegister::LineStatus);

        if (irq != 0) {
            // The ring lives in host memory, so only the upper bound applies.
            record.size = std::min(requestedSize, PortRingMaxBytes);
            record.buffer.assign(record.size, 0);
            record.highWater = static_cast<uint16_t>(
                std::max<uint32_t>(record.size * HighWaterPercent / 100U, PortMinHighWater));
            out(record, UartRegister::InterruptEnable, InterruptEnable::ReceivedData);
            out(record, UartRegister::ModemControl,
                static_cast<uint8_t>(in(record, UartRegister::ModemControl) | record.flowLines |
                                     ModemControl::Out2));
            const uint8_t vector = vectorFor(irq);
            record.oldVector = m_machine.cpu().getVector(vector);
            m_machine.cpu().setVector(vector,
                                      [this, &record](pc::Registers&) { handleInterrupt(record); });
            const uint16_t maskPort = maskPortFor(irq);
            const uint8_t mask = m_machine.ports().in8(maskPort);
            record.savedMaskBit = (mask & maskBitFor(irq)) != 0;
            m_machine.ports().out8(maskPort, static_cast<uint8_t>(mask & ~maskBitFor(irq)));
        }
        (void)in(record, UartRegister::Data);
        (void)in(record, UartRegister::LineStatus);
        record.transmitFifoBytes =
            (in(record, UartRegister::InterruptIdentification) &
             InterruptIdentification::FifosEnabled) == InterruptIdentification::FifosEnabled
                ? TransmitFifoBytes
                : 1;
        record.open = true;
    }
    m_error = PortError::None;
    return static_cast<uint16_t>(free - m_records.begin() + 1);
}

void EnginePort::PortClose(uint16_t handle) {
    if (Record* record = openRecord(handle)) {
        closeRecord(*record);
    }
}

void EnginePort::closeRecord(Record& record) {
    {
        pc::InterruptsDisabled guard(m_machine.cpu());
        out(record, UartRegister::InterruptEnable, record.savedInterruptEnable);
        out(record, UartRegister::ModemControl, record.savedModemControl);
        if (record.irq != 0) {
            const uint16_t maskPort = maskPortFor(record.irq);
            if (record.savedMaskBit) {
                m_machine.ports().out8(
                    maskPort,
                    static_cast<uint8_t>(m_machine.ports().in8(maskPort) | maskBitFor(record.irq)));
            }
            m_machine.cpu().setVector(vectorFor(record.irq), std::move(record.oldVector));
            record.oldVector = nullptr;
        }
        record.open = false;
    }
    // The handler is gone: nothing refers to the ring any more.
    record.buffer.clear();
    record.buffer.shrink_to_fit();
    record.count = 0;
}

void EnginePort::handleInterrupt(Record& record) {
    if ((in(record, UartRegister::InterruptIdentification) &
         InterruptIdentification::NoInterruptPending) == 0) {
        ++record.counters.interrupts;
        ReceiveBurst burst(record);
        for (;;) {
            const uint8_t status = in(record, UartRegister::LineStatus);
            if ((status & LineStatus::DataReady) == 0) {
                break;
            }
            if ((status & LineStatus::ReceiveErrors) != 0) {
                (void)in(record, UartRegister::Data);
                ++record.counters.lineErrors;
                continue;
            }
            storeReceived(record, in(record, UartRegister::Data), burst);
            // While the UART reports received data available its FIFO holds
            // at least the trigger level (the 8250's holding register a
            // byte), so the next byte is there without another look at the
            // line status: a burst costs one status read instead of one a
            // byte. A line error in a burst is counted at the next status
            // read and its byte kept; the frame's CRC refuses it, as it
            // would the gap a dropped byte leaves.
            while ((in(record, UartRegister::InterruptIdentification) &
                    InterruptIdentification::IdMask) ==
                   InterruptIdentification::ReceivedDataAvailable) {
                const uint8_t byte = in(record, UartRegister::Data);
                if (burst.room > 0) {
                    record.buffer[burst.head++] = byte;
                    --burst.room;
                    ++burst.unpublished;
                    ++burst.bound;
                } else {
                    storeReceived(record, byte, burst);
                }
            }
            publishReceived(record, burst);
        }
    }
    if (record.irq > 7) {
        m_machine.ports().out8(Pic::SlaveCommand, Pic::EndOfInterrupt);
    }
    m_machine.ports().out8(Pic::MasterCommand, Pic::EndOfInterrupt);
}

EnginePort::ReceiveBurst::ReceiveBurst(const Record& record)
    : head(record.head), bound(record.count.load(std::memory_order_acquire)) {
    findRoom(record);
}

void EnginePort::ReceiveBurst::findRoom(const Record& record) {
    // Each store must stay short of the ring's end, of the next hand-over,
    // of the high-water mark and of a full ring; at or above the mark every
    // byte takes the full way, which sees the flow lines raised again.
    const auto below = [](uint32_t limit, uint32_t value) {
        return value < limit ? limit - value - 1 : 0U;
    };
    uint32_t free = below(record.size, head);
    free = std::min(free, below(PublishEveryBytes, unpublished));
    free = std::min(free, below(record.highWater, bound));
    free = std::min(free, below(record.size, bound));
    room = static_cast<uint16_t>(free);
}

void EnginePort::storeReceived(Record& record, uint8_t byte, ReceiveBurst& burst) {
    // The reader only takes from the count, so the bound is never below the
    // bytes really in the ring; it is read again only where it decides.
    if (burst.bound >= record.size) {
        burst.bound = record.count.load(std::memory_order_acquire) + burst.unpublished;
    }
    if (burst.bound < record.size) {
        record.buffer[burst.head] = byte;
        if (++burst.head == record.size) {
            burst.head = 0;
        }
        ++burst.unpublished;
        ++burst.bound;
        if (burst.unpublished >= PublishEveryBytes) {
            publishReceived(record, burst);
        }
    } else {
        ++record.counters.overflows;
    }
    // Held back as soon as the mark is reached, not after the burst: a line
    // that delivers faster than a FIFO's worth per interrupt would otherwise
    // run the ring over before the far end hears of it.
    if (burst.bound >= record.highWater && record.flowOn.load(std::memory_order_relaxed)) {
        burst.bound = record.count.load(std::memory_order_acquire) + burst.unpublished;
        if (burst.bound >= record.highWater) {
            publishReceived(record, burst);
            out(record, UartRegister::ModemControl,
                static_cast<uint8_t>(in(record, UartRegister::ModemControl) & ~record.flowLines));
            record.flowOn = false;
        }
    }
    burst.findRoom(record);
}

void EnginePort::publishReceived(Record& record, ReceiveBurst& burst) {
    if (burst.unpublished != 0) {
        record.head = burst.head;
        // Sequentially consistent with the reader's request and its look at
        // the count, so that one of the two sees the other.
        const uint32_t count =
            record.count.fetch_add(burst.unpublished, std::memory_order_seq_cst) +
            uint32_t{burst.unpublished};
        burst.unpublished = 0;
        // A reader woken for every hand-over would sleep and wake again for
        // each 256 bytes; once a subpacket's worth waits it has work for a
        // while. The end of the interrupt wakes it in any case.
        if (count >= WakeReaderBytes && record.wakeOnReceive.load(std::memory_order_seq_cst) &&
            record.wakeOnReceive.exchange(false, std::memory_order_seq_cst)) {
            m_machine.wake();
        }
    }
}

void EnginePort::raiseFlowLinesLocked(Record& record) {
    out(record, UartRegister::ModemControl,
        static_cast<uint8_t>(in(record, UartRegister::ModemControl) | record.flowLines));
    record.flowOn = true;
}

void EnginePort::waitBriefly(unsigned attempt) {
    // The transmitter empties within microseconds on an unpaced line, so
    // the first looks only service the machine; a paced one takes a
    // character time at 115200 bit/s and more. An arriving interrupt does
    // not end these waits: callers that wait for received bytes poll.
    constexpr unsigned QuickLooks = 200;
    m_machine.sleepFor(attempt < QuickLooks ? std::chrono::microseconds(0)
                                            : std::chrono::microseconds(50));
}

bool EnginePort::transmitterFree(Record& record) {
    if (record.transmitCredit > 0) {
        return true;
    }
    if ((in(record, UartRegister::LineStatus) & LineStatus::TransmitterHoldingEmpty) == 0) {
        return false;
    }
    record.transmitCredit = record.transmitFifoBytes;
    return true;
}

uint8_t EnginePort::PortRead(uint16_t handle) {
    Record* record = openRecord(handle);
    if (record == nullptr || record->size == 0) {
        return 0;
    }
    while (record->count.load(std::memory_order_acquire) == 0) {
        (void)m_machine.pollKey();
    }
    const uint8_t byte = record->buffer[record->tail];
    if (++record->tail == record->size) {
        record->tail = 0;
    }
    const auto count =
        static_cast<uint16_t>(record->count.fetch_sub(1, std::memory_order_acq_rel) - 1U);
    ++record->counters.reads;
    raiseFlowLinesIfBelowMark(*record, count);
    return byte;
}

void EnginePort::raiseFlowLinesIfBelowMark(Record& record, uint16_t count) {
    if (!record.flowOn.load(std::memory_order_acquire) && count < record.highWater) {
        pc::InterruptsDisabled guard(m_machine.cpu());
        if (!record.flowOn && record.count.load(std::memory_order_relaxed) < record.highWater) {
            raiseFlowLinesLocked(record);
        }
    }
}

std::span<const uint8_t> EnginePort::PortWaiting(uint16_t handle) {
    Record* record = openRecord(handle);
    if (record == nullptr || record->size == 0) {
        return {};
    }
    // The handler only adds behind these bytes, so they stay as they are
    // until taken.
    const uint16_t count = record->count.load(std::memory_order_acquire);
    const uint16_t toEnd = static_cast<uint16_t>(record->size - record->tail);
    return std::span<const uint8_t>(record->buffer).subspan(record->tail, std::min(count, toEnd));
}

void EnginePort::PortTake(uint16_t handle, uint16_t count) {
    Record* record = openRecord(handle);
    if (record == nullptr || record->size == 0 || count == 0) {
        return;
    }
    // count never passes the bytes waiting up to the ring's end.
    record->tail = static_cast<uint16_t>(record->tail + count);
    if (record->tail >= record->size) {
        record->tail = static_cast<uint16_t>(record->tail - record->size);
    }
    const auto left =
        static_cast<uint16_t>(record->count.fetch_sub(count, std::memory_order_acq_rel) - count);
    record->counters.reads = static_cast<uint16_t>(record->counters.reads + count);
    raiseFlowLinesIfBelowMark(*record, left);
}

std::optional<uint8_t> EnginePort::PortPeek(uint16_t handle) {
    Record* record = openRecord(handle);
    if (record == nullptr) {
        return std::nullopt;
    }
    pc::InterruptsDisabled guard(m_machine.cpu());
    if (record->count.load(std::memory_order_relaxed) == 0) {
        return std::nullopt;
    }
    return record->buffer[record->tail];
}

bool EnginePort::PortAvailable(uint16_t handle) {
    const Record* record = openRecord(handle);
    return record != nullptr && record->count.load(std::memory_order_acquire) > 0;
}

bool EnginePort::PortAskWakeOnReceive(uint16_t handle) {
    Record* record = openRecord(handle);
    if (record == nullptr || record->size == 0) {
        return false;
    }
    record->wakeOnReceive.store(true, std::memory_order_seq_cst);
    return record->count.load(std::memory_order_seq_cst) > 0;
}

void EnginePort::PortCancelWakeOnReceive(uint16_t handle) {
    if (Record* record = openRecord(handle)) {
        record->wakeOnReceive.store(false, std::memory_order_relaxed);
    }
}

bool EnginePort::PortHoldingEmpty(uint16_t handle) {
    Record* record = openRecord(handle);
    return record != nullptr && transmitterFree(*record);
}

void EnginePort::PortWrite(uint16_t handle, uint8_t byte) {
    Record* record = openRecord(handle);
    if (record == nullptr) {
        return;
    }
    for (unsigned attempt = 0; !transmitterFree(*record); ++attempt) {
        waitBriefly(attempt);
    }
    out(*record, UartRegister::Data, byte);
    --record->transmitCredit;
    ++record->counters.writes;
}

size_t EnginePort::PortWriteReady(uint16_t handle, std::span<const uint8_t> bytes) {
    Record* record = openRecord(handle);
    if (record == nullptr || bytes.empty() || !transmitterFree(*record) ||
        (in(*record, UartRegister::ModemStatus) & record->transmitMask) != record->transmitMask) {
        return 0;
    }
    const size_t count = std::min<size_t>(bytes.size(), record->transmitCredit);
    for (size_t i = 0; i < count; ++i) {
        out(*record, UartRegister::Data, bytes[i]);
    }
    record->transmitCredit = static_cast<uint8_t>(record->transmitCredit - count);
    record->counters.writes = static_cast<uint16_t>(record->counters.writes + count);
    return count;
}

bool EnginePort::PortTransmitReady(uint16_t handle) {
    Record* record = openRecord(handle);
    if (record == nullptr || !transmitterFree(*record)) {
        return false;
    }
    return (in(*record, UartRegister::ModemStatus) & record->transmitMask) == record->transmitMask;
}

bool EnginePort::PortCarrier(uint16_t handle) {
    const Record* record = openRecord(handle);
    return record != nullptr &&
           (in(*record, UartRegister::ModemStatus) & ModemStatus::DataCarrierDetect) != 0;
}

void EnginePort::PortPurge(uint16_t handle) {
    Record* record = openRecord(handle);
    if (record == nullptr) {
        return;
    }
    pc::InterruptsDisabled guard(m_machine.cpu());
    record->count.store(0, std::memory_order_relaxed);
    record->head = record->tail = 0;
    if (!record->flowOn && record->size > PurgeFlowMinSize) {
        raiseFlowLinesLocked(*record);
    }
}

void EnginePort::PortSetRts(uint16_t handle, bool off) {
    Record* record = openRecord(handle);
    if (record == nullptr) {
        return;
    }
    pc::InterruptsDisabled guard(m_machine.cpu());
    const uint8_t control = in(*record, UartRegister::ModemControl);
    out(*record, UartRegister::ModemControl,
        off ? static_cast<uint8_t>(control & ~ModemControl::RequestToSend)
            : static_cast<uint8_t>(control | ModemControl::RequestToSend));
}

void EnginePort::PortSetFlowLines(uint16_t handle, uint8_t bits) {
    if (Record* record = openRecord(handle)) {
        pc::InterruptsDisabled guard(m_machine.cpu());
        record->flowLines = bits;
    }
}

void EnginePort::PortSetTransmitMask(uint16_t handle, uint8_t bits) {
    if (Record* record = openRecord(handle)) {
        record->transmitMask = bits;
    }
}

void EnginePort::PortBreak(uint16_t handle) {
    Record* record = openRecord(handle);
    if (record == nullptr) {
        return;
    }
    uint16_t divisor = 0;
    uint8_t lineControl = 0;
    {
        pc::InterruptsDisabled guard(m_machine.cpu());
        lineControl = in(*record, UartRegister::LineControl);
        out(*record, UartRegister::LineControl,
            static_cast<uint8_t>(lineControl | LineControl::DivisorLatchAccess));
        divisor = m_machine.ports().in16(static_cast<uint16_t>(record->base + UartRegister::Data));
        lineControl = static_cast<uint8_t>(lineControl & ~LineControl::DivisorLatchAccess);
        out(*record, UartRegister::LineControl, lineControl);
    }
    const uint32_t lengthTicks = std::max<uint32_t>(divisor / BreakDivisorPerTick, 1);
    pc::Clock& clock = m_machine.clock();
    const uint32_t start = clock.biosTicks();
    out(*record, UartRegister::LineControl,
        static_cast<uint8_t>(lineControl | LineControl::SetBreak));
    while (ticksSince(start, clock.biosTicks()) <= lengthTicks) {
        m_machine.sleepFor(clock.untilNextTick());
    }
    out(*record, UartRegister::LineControl, lineControl);
}

uint32_t EnginePort::PortBaud(uint16_t handle) {
    Record* record = openRecord(handle);
    if (record == nullptr) {
        return RateWithoutDivisor;
    }
    uint16_t divisor = 0;
    {
        pc::InterruptsDisabled guard(m_machine.cpu());
        const uint8_t lineControl = in(*record, UartRegister::LineControl);
        out(*record, UartRegister::LineControl,
            static_cast<uint8_t>(lineControl | LineControl::DivisorLatchAccess));
        divisor = m_machine.ports().in16(static_cast<uint16_t>(record->base + UartRegister::Data));
        out(*record, UartRegister::LineControl, lineControl);
    }
    return divisor == 0 ? RateWithoutDivisor : DivisorRate / divisor;
}

uint16_t EnginePort::bytesWaiting(uint16_t handle) const {
    const Record* record = knownRecord(handle);
    return record == nullptr ? 0 : record->count.load(std::memory_order_acquire);
}

uint16_t EnginePort::highWater(uint16_t handle) const {
    const Record* record = knownRecord(handle);
    return record == nullptr ? 0 : record->highWater;
}

uint16_t EnginePort::ringSize(uint16_t handle) const {
    const Record* record = knownRecord(handle);
    return record == nullptr ? 0 : record->size;
}

PortCounters EnginePort::counters(uint16_t handle) const {
    const Record* record = knownRecord(handle);
    return record == nullptr ? PortCounters{} : record->counters;
}

}  // namespace engine
