#pragma once
// Interrupt side of the virtual PC: the vector table, the interrupt flag
// (cli/sti) and hardware-interrupt delivery through the master 8259.
//
// Vectors hold the program's handlers. A software interrupt (INT 05h print
// screen, INT 10h host service, INT 23h Ctrl-C, INT 24h critical error) calls
// its handler with the register file. Hardware interrupts (IRQ n -> vector
// 8 + n) are raised by devices from I/O threads; the handler then runs
// asynchronously to the program's thread, never re-entered, and never while
// the program has interrupts disabled. Pic (ports 20h/21h) gates them.
//
// While the program's thread waits for events (idle), a request wakes that
// thread, which runs the handler itself when its wait ends, as a CPU takes
// an interrupt out of its idle loop: one thread woken instead of two (the
// delivery thread, then the program for what the handler stored).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "pc/PortBus.h"
#include "pc/Registers.h"

namespace pc {

using InterruptHandler = std::function<void(Registers&)>;

class Cpu;

// Master 8259: mask register at 21h, non-specific EOI (20h) at port 20h.
class Pic final : public PortDevice {
public:
    explicit Pic(Cpu& cpu) : m_cpu(cpu) {}
    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;
    uint8_t mask() const;
    // A device's interrupt line. Lines are level-sensitive: a line still
    // active after the handler's EOI is delivered again, so a device that
    // still has data is never forgotten.
    void raise(int irq);
    void lower(int irq);
    // Sets the line to `level` as read under the controller's lock, so a
    // device that changes its output from several threads and passes it on
    // after its own lock is released still leaves the line at its latest
    // value, whatever order the threads get here in.
    void follow(int irq, const std::atomic<bool>& level);

private:
    friend class Cpu;
    // Highest-priority IRQ that may be delivered now, or -1.
    int nextDeliverableLocked() const;

    Cpu& m_cpu;
    mutable std::mutex m_mutex;
    uint8_t m_mask = 0xB8;  // as the BIOS leaves it: IRQ 3, 4, 5 and 7 masked
    uint8_t m_lines = 0;
    uint8_t m_inService = 0;
    uint8_t m_readIsr = 0;  // OCW3: port 20h reads ISR instead of IRR
};

class Cpu {
public:
    Cpu();
    ~Cpu();
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    // DOS functions 35h / 25h.
    InterruptHandler getVector(uint8_t vector) const;
    void setVector(uint8_t vector, InterruptHandler handler);
    // Runs after every setVector with the vector and whether it now has a
    // handler (a child of the virtual PC takes its line when the port's IRQ
    // gets one). Set once, before the program runs.
    void setVectorObserver(std::function<void(uint8_t vector, bool installed)> observer);

    // INT n from the program's own thread; false when no handler is set.
    bool softwareInterrupt(uint8_t vector, Registers& regs);

    // Far routines: a program registers a routine and hands its address to
    // another program, which calls it synchronously with farCall. Addresses
    // lie in the BIOS segment, one per routine, and are never reused.
    FarPointer registerFarRoutine(std::function<void()> routine);
    void unregisterFarRoutine(FarPointer address);
    // False when no routine is registered at the address and no fallback
    // takes the call.
    bool farCall(FarPointer address);
    // Where routines are placed from now on (a child of the virtual PC keeps
    // its own apart from its parent's).
    void setFarRoutineSegment(uint16_t segment);
    // Takes far calls to addresses nobody registered here (a child hands
    // them to its parent); true when the call was served.
    void setFarCallFallback(std::function<bool(FarPointer)> fallback);

    // cli / sti. Nest like pushf/cli ... popf. Only the program's thread
    // (not a handler) uses them.
    void disableInterrupts();
    void enableInterrupts();

    // Called after every hardware interrupt handler the delivery thread runs
    // (the platform's idle wait ends on it), and to wake an idle program
    // for a request it is to take itself.
    void setInterruptObserver(std::function<void()> observer);

    // The program's thread is about to wait for events: until programWoke(),
    // a request wakes it through the observer instead of the delivery
    // thread. A request the delivery thread has not taken up yet ends the
    // wait at once, and programWoke() runs it.
    void programWaits();
    // The wait has ended: requests from now on wake nobody, and the next
    // programWoke() runs them (a device the program advances on its way
    // out of the wait raises its request here).
    void programWaking();
    // The wait is over: runs the handlers deliverable now on the calling
    // (program's) thread, unless it has interrupts disabled.
    void programWoke();

    Pic& pic() { return m_pic; }

private:
    friend class Pic;
    // A request may now be deliverable: wakes the delivery thread only if
    // one is, so a cli/sti or an EOI with no line raised costs no wake-up.
    void requestDelivery();
    void wakeDeliveryThread();
    void deliveryThread();
    // Under m_interruptLock: runs the highest-priority deliverable request's
    // handler; false when none was deliverable or the handler left its
    // request in service (no EOI yet).
    bool deliverOneLocked(bool notifyObserver);
    void deliverOnProgramThread();

    // Held while an interrupt handler runs and while the program has
    // interrupts disabled, so the two never overlap.
    std::recursive_mutex m_interruptLock;
    mutable std::mutex m_vectorMutex;
    InterruptHandler m_vectors[256];
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_pendingDelivery = false;
    bool m_deliveryAsleep = false;  // the delivery thread waits for a request
    bool m_stop = false;
    // The program's thread waits for events (programWaits) and has been
    // woken for a request already; both under m_wakeMutex.
    bool m_programIdle = false;
    bool m_programCalled = false;
    // The program's thread is running handlers: requests only mark that it
    // must look again (under m_wakeMutex).
    bool m_deliveringInline = false;
    bool m_inlineRequest = false;
    bool m_inlineActive = false;  // the program's thread only
    // cli depth; atomic, as a handler may also use cli (on either thread).
    std::atomic<int> m_disableDepth{0};
    Pic m_pic{*this};
    std::function<void()> m_observer;
    std::mutex m_farMutex;
    std::vector<std::pair<FarPointer, std::function<void()>>> m_farRoutines;
    uint16_t m_farSegment = 0xF000;
    uint16_t m_nextFarOffset = 0x0100;
    std::function<bool(FarPointer)> m_farFallback;
    std::function<void(uint8_t, bool)> m_vectorObserver;
    std::thread m_thread;
};

// RAII cli ... sti.
class InterruptsDisabled {
public:
    explicit InterruptsDisabled(Cpu& cpu) : m_cpu(cpu) { m_cpu.disableInterrupts(); }
    ~InterruptsDisabled() { m_cpu.enableInterrupts(); }
    InterruptsDisabled(const InterruptsDisabled&) = delete;
    InterruptsDisabled& operator=(const InterruptsDisabled&) = delete;

private:
    Cpu& m_cpu;
};

}  // namespace pc
