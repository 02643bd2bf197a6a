#include "pc/Cpu.h"

namespace pc {

namespace {
constexpr uint16_t PicCommandPort = 0x20;
constexpr uint16_t PicDataPort = 0x21;
constexpr uint8_t NonSpecificEoi = 0x20;
constexpr uint8_t SpecificEoi = 0x60;
constexpr uint8_t Ocw3 = 0x08;
constexpr uint8_t IrqVectorBase = 0x08;
}  // namespace

// --- 8259 -------------------------------------------------------------------

uint8_t Pic::in8(uint16_t port) {
    std::lock_guard lock(m_mutex);
    if (port == PicCommandPort) {
        return m_readIsr ? m_inService : m_lines;
    }
    return m_mask;
}

void Pic::out8(uint16_t port, uint8_t value) {
    {
        std::lock_guard lock(m_mutex);
        if (port == PicDataPort) {
            m_mask = value;
        } else if (value == NonSpecificEoi) {
            // Clears the highest-priority (lowest numbered) request in service.
            for (int irq = 0; irq < 8; ++irq) {
                if (m_inService & (1u << irq)) {
                    m_inService = static_cast<uint8_t>(m_inService & ~(1u << irq));
                    break;
                }
            }
        } else if ((value & 0xF8) == SpecificEoi) {
            m_inService = static_cast<uint8_t>(m_inService & ~(1u << (value & 7)));
        } else if ((value & 0x98) == Ocw3) {
            if (value & 0x02) {
                m_readIsr = value & 0x01;
            }
        }
        // Initialisation words (ICW1..4) are accepted and ignored: the
        // controller keeps the PC's layout (IRQ 0..7 on vectors 08h..0Fh).
    }
    m_cpu.requestDelivery();
}

uint8_t Pic::mask() const {
    std::lock_guard lock(m_mutex);
    return m_mask;
}

void Pic::raise(int irq) {
    {
        std::lock_guard lock(m_mutex);
        m_lines = static_cast<uint8_t>(m_lines | (1u << irq));
    }
    m_cpu.requestDelivery();
}

void Pic::follow(int irq, const std::atomic<bool>& level) {
    bool raised = false;
    {
        std::lock_guard lock(m_mutex);
        const auto bit = static_cast<uint8_t>(1u << irq);
        raised = level.load(std::memory_order_acquire);
        if (raised == ((m_lines & bit) != 0)) {
            return;
        }
        m_lines = static_cast<uint8_t>(raised ? (m_lines | bit) : (m_lines & ~bit));
    }
    if (raised) {
        m_cpu.requestDelivery();
    }
}

void Pic::lower(int irq) {
    std::lock_guard lock(m_mutex);
    m_lines = static_cast<uint8_t>(m_lines & ~(1u << irq));
}

int Pic::nextDeliverableLocked() const {
    const uint8_t ready = static_cast<uint8_t>(m_lines & ~m_mask);
    for (int irq = 0; irq < 8; ++irq) {
        const uint8_t bit = static_cast<uint8_t>(1u << irq);
        if (m_inService & bit) {
            return -1;  // a higher-priority request is being serviced
        }
        if (ready & bit) {
            return irq;
        }
    }
    return -1;
}

// --- CPU ----------------------------------------------------------------------

Cpu::Cpu() : m_thread([this] { deliveryThread(); }) {}

Cpu::~Cpu() {
    {
        std::lock_guard lock(m_wakeMutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

InterruptHandler Cpu::getVector(uint8_t vector) const {
    std::lock_guard lock(m_vectorMutex);
    return m_vectors[vector];
}

void Cpu::setVector(uint8_t vector, InterruptHandler handler) {
    const bool installed = static_cast<bool>(handler);
    {
        std::lock_guard lock(m_vectorMutex);
        m_vectors[vector] = std::move(handler);
    }
    if (m_vectorObserver) {
        m_vectorObserver(vector, installed);
    }
    requestDelivery();
}

void Cpu::setVectorObserver(std::function<void(uint8_t vector, bool installed)> observer) {
    m_vectorObserver = std::move(observer);
}

bool Cpu::softwareInterrupt(uint8_t vector, Registers& regs) {
    InterruptHandler handler = getVector(vector);
    if (!handler) {
        return false;
    }
    handler(regs);
    return true;
}

FarPointer Cpu::registerFarRoutine(std::function<void()> routine) {
    constexpr uint16_t RoutineSpacing = 0x10;
    std::lock_guard lock(m_farMutex);
    FarPointer address{m_nextFarOffset, m_farSegment};
    m_nextFarOffset = static_cast<uint16_t>(m_nextFarOffset + RoutineSpacing);
    m_farRoutines.emplace_back(address, std::move(routine));
    return address;
}

void Cpu::unregisterFarRoutine(FarPointer address) {
    std::lock_guard lock(m_farMutex);
    std::erase_if(m_farRoutines, [&](const auto& entry) { return entry.first == address; });
}

bool Cpu::farCall(FarPointer address) {
    std::function<void()> routine;
    std::function<bool(FarPointer)> fallback;
    {
        std::lock_guard lock(m_farMutex);
        for (const auto& [at, registered] : m_farRoutines) {
            if (at == address) {
                routine = registered;
                break;
            }
        }
        fallback = m_farFallback;
    }
    if (!routine) {
        return fallback && fallback(address);
    }
    routine();
    return true;
}

void Cpu::setFarRoutineSegment(uint16_t segment) {
    std::lock_guard lock(m_farMutex);
    m_farSegment = segment;
    m_nextFarOffset = 0x0100;
}

void Cpu::setFarCallFallback(std::function<bool(FarPointer)> fallback) {
    std::lock_guard lock(m_farMutex);
    m_farFallback = std::move(fallback);
}

void Cpu::disableInterrupts() {
    m_interruptLock.lock();
    m_disableDepth.fetch_add(1, std::memory_order_relaxed);
}

void Cpu::enableInterrupts() {
    m_disableDepth.fetch_sub(1, std::memory_order_relaxed);
    m_interruptLock.unlock();
    requestDelivery();
}

void Cpu::setInterruptObserver(std::function<void()> observer) {
    std::lock_guard lock(m_wakeMutex);
    m_observer = std::move(observer);
}

void Cpu::requestDelivery() {
    {
        // A line that becomes deliverable later comes back here: whatever
        // changes the lines, the mask or the in-service bits calls this
        // after the change.
        std::lock_guard picLock(m_pic.m_mutex);
        if (m_pic.nextDeliverableLocked() < 0) {
            return;
        }
    }
    std::function<void()> wakeProgram;
    {
        std::lock_guard lock(m_wakeMutex);
        if (m_deliveringInline) {
            m_inlineRequest = true;  // the program's thread looks again
            return;
        }
        if (m_programIdle && m_observer) {
            if (m_programCalled) {
                return;  // already woken; it delivers when its wait ends
            }
            m_programCalled = true;
            wakeProgram = m_observer;
        } else {
            m_pendingDelivery = true;
        }
    }
    if (wakeProgram) {
        wakeProgram();
    } else {
        m_wake.notify_one();
    }
}

void Cpu::wakeDeliveryThread() {
    {
        std::lock_guard picLock(m_pic.m_mutex);
        if (m_pic.nextDeliverableLocked() < 0) {
            return;
        }
    }
    {
        std::lock_guard lock(m_wakeMutex);
        m_pendingDelivery = true;
    }
    m_wake.notify_one();
}

void Cpu::programWaits() {
    std::function<void()> wakeProgram;
    {
        std::lock_guard lock(m_wakeMutex);
        m_programIdle = true;
        m_programCalled = false;
        // A request handed to the delivery thread while it slept, which it
        // has not taken up yet (it is still being scheduled): the program,
        // with nothing else to do, ends its wait at once and runs the
        // handler itself. Not while that thread runs a handler: the
        // program would only find the interrupts taken and wait again.
        if (m_pendingDelivery && m_deliveryAsleep && m_observer) {
            m_programCalled = true;
            wakeProgram = m_observer;
        }
    }
    if (wakeProgram) {
        wakeProgram();
    }
}

void Cpu::programWaking() {
    std::lock_guard lock(m_wakeMutex);
    if (m_programIdle) {
        m_programCalled = true;
    }
}

void Cpu::programWoke() {
    {
        std::lock_guard lock(m_wakeMutex);
        m_programIdle = false;
        m_programCalled = false;
    }
    deliverOnProgramThread();
}

void Cpu::deliverOnProgramThread() {
    // With interrupts disabled (or a handler already running on this
    // thread) the request waits for the delivery thread, as before.
    if (m_disableDepth.load(std::memory_order_relaxed) > 0 || m_inlineActive) {
        wakeDeliveryThread();
        return;
    }
    m_inlineActive = true;
    for (;;) {
        {
            std::lock_guard lock(m_wakeMutex);
            if (m_stop) {
                break;
            }
            m_deliveringInline = true;
            m_inlineRequest = false;
        }
        bool handedOff = false;
        {
            std::unique_lock interrupts(m_interruptLock, std::try_to_lock);
            if (interrupts.owns_lock()) {
                while (deliverOneLocked(false)) {
                }
            } else {
                handedOff = true;  // the delivery thread is running a handler
            }
        }
        bool again = false;
        {
            std::lock_guard lock(m_wakeMutex);
            m_deliveringInline = false;
            again = m_inlineRequest;
            m_inlineRequest = false;
        }
        if (handedOff) {
            // It may have made its last check just before: make sure it
            // looks again.
            wakeDeliveryThread();
            break;
        }
        if (!again) {
            break;
        }
    }
    m_inlineActive = false;
}

bool Cpu::deliverOneLocked(bool notifyObserver) {
    int irq = -1;
    {
        std::lock_guard picLock(m_pic.m_mutex);
        irq = m_pic.nextDeliverableLocked();
        if (irq < 0) {
            return false;
        }
        m_pic.m_inService = static_cast<uint8_t>(m_pic.m_inService | (1u << irq));
    }
    InterruptHandler handler = getVector(static_cast<uint8_t>(IrqVectorBase + irq));
    if (!handler) {
        // No handler: acknowledge, as the BIOS default does, and wait for
        // the next request instead of re-delivering a line that nobody
        // will lower.
        std::lock_guard picLock(m_pic.m_mutex);
        m_pic.m_inService = static_cast<uint8_t>(m_pic.m_inService & ~(1u << irq));
        return false;
    }
    Registers regs;
    handler(regs);
    if (notifyObserver) {
        std::function<void()> observer;
        {
            std::lock_guard lock(m_wakeMutex);
            observer = m_observer;
        }
        if (observer) {
            observer();
        }
    }
    std::lock_guard picLock(m_pic.m_mutex);
    // Without an EOI yet the request waits until someone gives one.
    return (m_pic.m_inService & (1u << irq)) == 0;
}

void Cpu::deliveryThread() {
    for (;;) {
        {
            std::unique_lock lock(m_wakeMutex);
            m_deliveryAsleep = true;
            m_wake.wait(lock, [this] { return m_pendingDelivery || m_stop; });
            m_deliveryAsleep = false;
            if (m_stop) {
                return;
            }
            m_pendingDelivery = false;
        }
        // Deliver everything that is deliverable now; a handler's EOI or a
        // new request sets m_pendingDelivery again and we come back.
        for (;;) {
            {
                std::lock_guard lock(m_wakeMutex);
                if (m_stop) {
                    return;
                }
            }
            std::lock_guard interrupts(m_interruptLock);
            if (!deliverOneLocked(true)) {
                break;
            }
        }
    }
}

}  // namespace pc
