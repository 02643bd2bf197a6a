#include "pc/Machine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "pc/EndSignals.h"
#include "pc/Host.h"
#include "pc/PlatformConfig.h"
#include "pc/Printer.h"
#include "pc/ScreenCapture.h"
#include "pc/Script.h"
#include "pc/detail/ProgramEnd.h"
#include "pc/dos/MemoryArena.h"
#include "pc/exec/ChildRun.h"
#include "pc/exec/ParentLink.h"
#include "pc/host/HostInput.h"
#include "pc/serial/ComPorts.h"

namespace pc {

namespace {

using namespace std::chrono_literals;
using RealClock = std::chrono::steady_clock;

// Virtual time moves on by this much per idle poll.
constexpr auto IdleQuantum = 10ms;
// The text-mode cursor blinks at about 1.9 Hz, as the VGA does.
constexpr auto CursorBlinkHalfPeriod = 267ms;
// An idle sleep ends after this at the latest, so an end request is acted
// on within it even while the program waits for a key alone.
constexpr auto LongestIdleSleep = 1s;

constexpr uint16_t PicPorts = 0x20;
constexpr uint16_t PitPorts = 0x42;
constexpr uint16_t GatePort = 0x61;
constexpr uint16_t SequencerPorts = 0x3C4;
constexpr uint16_t GraphicsPorts = 0x3CE;
constexpr uint16_t InputStatusPort = 0x3DA;
constexpr uint8_t HostServiceVector = 0x10;
constexpr uint8_t HostServiceFunction = 0x63;
constexpr uint8_t IrqVectorBase = 0x08;
// A child's far routines lie apart from its parent's (F000h), so a call to
// one of the parent's is never taken for one of its own.
constexpr uint16_t ChildRoutineSegment = 0xE000;

}  // namespace

struct Machine::Impl {
    explicit Impl(const PlatformConfig& c) : config(c), printer(c.printer, c.programDirectory) {}

    PlatformConfig config;
    Printer printer;
    std::unique_ptr<ScriptRunner> script;
    // Torn down first in ~Machine: the ports' I/O threads use the bus and the 8259.
    std::unique_ptr<serial::ComPorts> serial;

    // Activity seen by the idle rule: wakes (interrupts, devices, host) and
    // port writes since the last key poll.
    std::atomic<uint64_t> events{0};
    uint64_t seenEvents = 0;
    uint64_t seenPortWrites = 0;

    // wake() may come from any thread while the machine is torn down.
    std::mutex wakeMutex;
    Host* wakeTarget = nullptr;

    // Set when this program continues a parent's virtual PC.
    std::unique_ptr<exec::ParentLink> parent;
    // The memory of the child whose request is being served, if any.
    std::span<uint8_t> callerMemory;

    // A child program of function 4Bh is running; a close waits for its end.
    bool childRunning = false;
    bool closeHeld = false;
    uint16_t returnCode = 0;

    bool inService = false;
    std::function<void()> endHandler;
    bool ending = false;
    RealClock::time_point lastFrameCheck{};
    RealClock::time_point lastPresent{};
    RealClock::time_point lastBlink{};
    bool blinkOn = true;
    bool frameCheckDeferred = false;  // video memory not yet compared since a change may have come
    std::unique_ptr<IndexedFrame> frame = std::make_unique<IndexedFrame>();
    FrameRows changedRows{};
    // The program's word on how long its idle polls see nothing new.
    uint32_t quietSeenTick = 0;
    uint32_t quietTicks = 1;
};

std::unique_ptr<Machine> Machine::create(const PlatformConfig& config, std::unique_ptr<Host> host,
                                         ConfigError* error) {
    std::unique_ptr<Machine> machine(new Machine);
    machine->m_impl = std::make_unique<Impl>(config);
    machine->m_impl->parent = exec::ParentLink::fromEnvironment();
    exec::ParentLink* parent = machine->m_impl->parent.get();
    machine->m_clock = std::make_unique<Clock>(config.clockMode);
    if (parent) {
        machine->m_clock->setWallTime(parent->state().date, parent->state().time);
    } else if (config.startDate && config.startTime) {
        machine->m_clock->setWallTime(*config.startDate, *config.startTime);
    }
    machine->m_vga = std::make_unique<Vga>();
    machine->m_keyboard = std::make_unique<Keyboard>();
    machine->m_mouse = std::make_unique<Mouse>(config.mouse);
    machine->m_ports = std::make_unique<PortBus>();
    machine->m_cpu = std::make_unique<Cpu>();
    machine->m_speaker = std::make_unique<Speaker>(*machine->m_clock);

    Dos::Options dos;
    dos.drives = config.drives;
    dos.workingDirectory = config.workingDirectory;
    dos.conventionalBytes = config.conventionalKilobytes * 1024;
    dos.xmsPresent = config.xms;
    dos.programPath = config.programDirectory / config.dosName;
    if (parent) {
        dos.drives.clear();
        for (const exec::channel::DriveState& drive : parent->state().drives) {
            dos.drives[drive.letter] = drive.hostPath;
        }
        dos.conventionalMemory = parent->shareMemory(dos.conventionalBytes);
    }
    machine->m_dos = std::make_unique<Dos>(std::move(dos), *machine->m_cpu, *machine->m_clock);
    if (parent) {
        machine->continueParent();
    }

    PortBus& ports = *machine->m_ports;
    ports.attach(PicPorts, 2, machine->m_cpu->pic());
    ports.attach(PitPorts, 2, *machine->m_speaker);
    ports.attach(GatePort, 1, *machine->m_speaker);
    ports.attach(SequencerPorts, 2, *machine->m_vga);
    ports.attach(GraphicsPorts, 2, *machine->m_vga);
    ports.attach(InputStatusPort, 1, *machine->m_vga);

    // The COM ports and the modem attach here from their raw sections; an
    // error in one stops the start before anything runs. Bytes arriving on a
    // line end an idle sleep.
    Machine* self = machine.get();
    ConfigError serialError;
    if (parent && parent->state().port) {
        const exec::channel::PortState& port = *parent->state().port;
        machine->m_impl->serial = serial::ComPorts::createContinuing(
            port.options, port.uart, parent->takeLineSocket(), machine->m_cpu->pic(), ports,
            [self] { self->wake(); });
    } else if (parent) {
        machine->m_impl->serial = serial::ComPorts::createContinuing(
            serial::Uart::Options{}, serial::UartState{}, -1, machine->m_cpu->pic(), ports,
            [self] { self->wake(); });
    } else {
        machine->m_impl->serial = serial::ComPorts::create(
            config, machine->m_cpu->pic(), ports, [self] { self->wake(); }, serialError);
    }
    if (!machine->m_impl->serial) {
        if (error) {
            *error = serialError;
        }
        return nullptr;
    }

    machine->m_host = std::move(host);
    machine->m_impl->wakeTarget = machine->m_host.get();
    machine->m_cpu->setInterruptObserver([self] { self->wake(); });
    machine->m_host->attach(*machine);
    if (parent) {
        machine->linkToParent();
    }
    return machine;
}

// The parent's drives and current directories, keyboard flags and 8259
// mask; the clock and the port are set where they are made.
void Machine::continueParent() {
    const exec::channel::ParentState& state = m_impl->parent->state();
    for (const exec::channel::DriveState& drive : state.drives) {
        (void)m_dos->changeDirectory(std::string(1, drive.letter) + ":\\" + drive.directory);
    }
    (void)m_dos->selectDrive(state.currentDrive);
    m_keyboard->setFlags(state.keyFlags);
    m_cpu->pic().out8(PicPorts + 1, state.picMask);
}

// Requests this program cannot serve go to the parent: the host service on
// INT 10h (every other INT 10h request does nothing) and far calls to
// routines registered there. Installing a handler for the port's IRQ takes
// the parent's line; restoring the vector gives it back.
void Machine::linkToParent() {
    exec::ParentLink& parent = *m_impl->parent;
    m_cpu->setFarRoutineSegment(ChildRoutineSegment);
    m_cpu->setFarCallFallback([&parent](FarPointer address) { return parent.farCall(address); });
    m_cpu->setVector(HostServiceVector, [&parent](Registers& regs) {
        if (regs.ah() == HostServiceFunction) {
            (void)parent.interrupt(HostServiceVector, regs);
        }
    });
    if (const auto& port = parent.state().port) {
        const uint8_t irqVector = static_cast<uint8_t>(IrqVectorBase + port->options.irq);
        serial::ComPort* comPort = nullptr;
        for (int com = 1; com <= serial::ComPortCount && comPort == nullptr; ++com) {
            comPort = m_impl->serial->port(com);
        }
        m_cpu->setVectorObserver([&parent, irqVector, comPort](uint8_t vector, bool installed) {
            if (vector != irqVector) {
                return;
            }
            if (!installed && comPort != nullptr) {
                // What the program sent before it gave the line up reaches
                // the parent's relay first.
                const auto until = std::chrono::steady_clock::now() + 2s;
                while (!comPort->outputSent() && std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(1ms);
                }
            }
            (void)parent.lendLine(installed);
        });
    }
    Machine* self = this;
    parent.start(
        [self](KeyEntry key) {
            (void)self->m_keyboard->push(key);
            self->wake();
        },
        [self] { self->wake(); });
}

bool Machine::continuesParent() const {
    return m_impl->parent != nullptr;
}

void Machine::setCallerMemory(std::span<uint8_t> childMemory) {
    m_impl->callerMemory = childMemory;
}

Machine::~Machine() {
    if (!m_impl) {
        return;
    }
    m_impl->serial.reset();
    {
        std::lock_guard lock(m_impl->wakeMutex);
        m_impl->wakeTarget = nullptr;
    }
    if (m_cpu) {
        m_cpu->setInterruptObserver({});
    }
    m_host.reset();
}

const PlatformConfig& Machine::config() const {
    return m_impl->config;
}

void Machine::wake() {
    m_impl->events.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(m_impl->wakeMutex);
    if (m_impl->wakeTarget) {
        m_impl->wakeTarget->wake();
    }
}

void Machine::runScript(std::unique_ptr<ScriptRunner> script) {
    m_impl->script = std::move(script);
}

ScriptRunner* Machine::script() {
    return m_impl->script.get();
}

void Machine::setVideoMode(VideoMode mode) {
    m_vga->setMode(mode);
    m_impl->lastFrameCheck = {};  // show the new mode at once
}

void Machine::service() {
    Impl& impl = *m_impl;
    if (impl.inService) {
        return;  // a mouse handler or script step calling back into the platform
    }
    impl.inService = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{impl.inService};

    if (endSignalled() && !impl.ending) {
        impl.ending = true;
        if (const std::function<void()> handler = std::move(impl.endHandler)) {
            handler();
        }
        throw detail::ProgramEnd{0, detail::ProgramEnd::Reason::Exit};
    }
    if (m_host->pumpEvents()) {
        impl.events.fetch_add(1, std::memory_order_relaxed);
    }
    m_mouse->deliverEvents();
    if (impl.script) {
        impl.script->step(*this);
    }
    if (!m_host->showsFrames()) {
        return;
    }
    const auto now = RealClock::now();
    if (m_vga->mode() == VideoMode::Text80x25 && now - impl.lastBlink >= CursorBlinkHalfPeriod) {
        impl.lastBlink = now;
        impl.blinkOn = !impl.blinkOn;
    }
    // Video memory is compared at most once per frame interval, changed or not.
    if (now - impl.lastFrameCheck < m_host->frameInterval()) {
        impl.frameCheckDeferred = true;
        return;
    }
    showFrame(now);
}

void Machine::showFrame(RealClock::time_point now) {
    Impl& impl = *m_impl;
    impl.lastFrameCheck = now;
    impl.frameCheckDeferred = false;
    const bool repaint = m_host->needsRepaint();
    // Only the rows that changed are rendered; the others in the frame are
    // still those presented last.
    if (m_vga->takeChanged(impl.changedRows, impl.blinkOn) || repaint) {
        m_vga->render(*impl.frame, impl.blinkOn, impl.changedRows);
        m_host->present(*impl.frame, impl.changedRows);
        impl.lastPresent = now;
    }
}

// Before an idle sleep: a frame check put off since the last one (the
// program drew just after it) is done now rather than by a wake-up of its
// own, unless a frame was presented within the last frame interval.
void Machine::settleFrame() {
    Impl& impl = *m_impl;
    if (!impl.frameCheckDeferred || !m_host->showsFrames()) {
        return;
    }
    const auto now = RealClock::now();
    if (now - impl.lastPresent >= m_host->frameInterval()) {
        showFrame(now);
    }
}

void Machine::quietFor(uint32_t seenTick, uint32_t ticks) {
    m_impl->quietSeenTick = seenTick;
    m_impl->quietTicks = ticks;
}

Machine::Quiet Machine::takeQuiet() {
    Impl& impl = *m_impl;
    const Quiet quiet{impl.quietSeenTick, impl.quietTicks};
    impl.quietTicks = 1;
    return quiet;
}

std::optional<KeyEntry> Machine::pollKey() {
    const Quiet quiet = takeQuiet();
    service();
    if (auto key = m_keyboard->peek()) {
        return key;
    }
    Impl& impl = *m_impl;
    const uint64_t events = impl.events.load(std::memory_order_relaxed);
    const uint64_t writes = m_ports->writeCount();
    // Named none: the program has work waiting, so the poll does not sleep.
    const bool idle = events == impl.seenEvents && writes == impl.seenPortWrites && quiet.ticks != 0;
    if (idle) {
        if (m_clock->mode() == Clock::Mode::Virtual) {
            // Virtual time moves on by what the sleep would have taken.
            m_clock->advance(IdleQuantum);
            std::this_thread::yield();
        } else {
            settleFrame();
            waitIdle(idleWait(quiet));
        }
    }
    impl.seenEvents = impl.events.load(std::memory_order_relaxed);
    impl.seenPortWrites = m_ports->writeCount();
    return m_keyboard->peek();
}

KeyEntry Machine::readKey() {
    (void)takeQuiet();
    // The program sees nothing but the key it waits for, so the wait needs
    // no tick of its own.
    const Quiet untilKey{0, TicksPerDay};
    for (;;) {
        service();
        if (auto key = m_keyboard->take()) {
            return *key;
        }
        if (m_clock->mode() == Clock::Mode::Virtual) {
            m_clock->advance(IdleQuantum);
            std::this_thread::yield();
        } else {
            settleFrame();
            waitIdle(idleWait(untilKey));
        }
    }
}

// While nothing arrives, what the program sees changes only with the tick
// count: an idle poll sleeps until the next tick, or until the tick the
// program named as the first that may change anything (counted from its
// own reading, which may lie a tick or more back by now), or until a
// picture that may have changed is due or the text cursor blinks. Keys,
// clicks, received bytes and wake() end the sleep at once.
Clock::Duration Machine::idleWait(const Quiet& quiet) const {
    // Once the named tick is here the program looks at once.
    Clock::Duration wait = quiet.ticks > 1 ? m_clock->untilTicksAfter(quiet.seenTick, quiet.ticks)
                                           : m_clock->untilNextTick();
    if (m_impl->script) {
        wait = std::min<Clock::Duration>(wait, m_impl->script->untilDue(*m_clock));
    }
    // An end request (pc/EndSignals.h) does not end the sleep.
    wait = std::min<Clock::Duration>(wait, LongestIdleSleep);
    return frameWait(wait);
}

// A wait of at most `wait` that ends in time to show a changed picture or
// the next cursor blink.
Clock::Duration Machine::frameWait(Clock::Duration wait) const {
    const Impl& impl = *m_impl;
    if (m_host->showsFrames()) {
        const auto now = RealClock::now();
        auto until = [&](RealClock::time_point t) {
            wait = std::min<Clock::Duration>(
                wait, std::max<Clock::Duration>(t - now, Clock::Duration::zero()));
        };
        if (impl.frameCheckDeferred) {
            until(impl.lastFrameCheck + m_host->frameInterval());
        }
        if (m_vga->mode() == VideoMode::Text80x25) {
            until(impl.lastBlink + CursorBlinkHalfPeriod);
        }
    }
    return wait;
}

void Machine::sleepFor(Clock::Duration duration) {
    (void)takeQuiet();
    if (m_clock->mode() == Clock::Mode::Virtual) {
        m_clock->advance(duration);
        service();
        return;
    }
    const auto deadline = m_clock->elapsed() + duration;
    for (;;) {
        service();
        const auto remaining = deadline - m_clock->elapsed();
        if (remaining <= Clock::Duration::zero()) {
            return;
        }
        settleFrame();
        waitIdle(frameWait(remaining));
    }
}

// The program's idle wait. A hardware interrupt requested meanwhile wakes
// it, and its handler runs here, on the program's thread, before the wait
// returns. A paced line's next batch is released here too when it falls due
// within the wait, so one thread wakes for it instead of two (the port's
// I/O thread, then this one for the interrupt).
void Machine::waitIdle(Clock::Duration duration) {
    m_cpu->programWaits();
    serial::ComPorts& ports = *m_impl->serial;
    if (const auto due = ports.takeBatchesInIdleWait()) {
        duration = std::min<Clock::Duration>(
            duration, std::max<Clock::Duration>(*due - RealClock::now(), Clock::Duration::zero()));
    }
    m_host->waitForEvents(duration);
    m_cpu->programWaking();
    ports.idleWaitOver(RealClock::now());
    m_cpu->programWoke();
}

uint8_t Machine::printCharacter(uint8_t character) {
    return m_impl->printer.print(character);
}

bool Machine::saveScreenshot(const std::filesystem::path& path) {
    auto frame = std::make_unique<IndexedFrame>();
    m_vga->render(*frame, false);
    return savePng(*frame, path);
}

void Machine::setEndHandler(std::function<void()> handler) {
    m_impl->endHandler = std::move(handler);
}

void Machine::displayString(std::string_view text) {
    for (const char c : text) {
        if (c == '$') {
            break;
        }
        m_vga->teletype(static_cast<uint8_t>(c));
    }
}

namespace {

// The port a command child gets: the lowest one whose line the program
// holds open (DTR raised), as a call needs.
serial::Uart* portInUse(serial::ComPorts& ports) {
    for (int com = 1; com <= serial::ComPortCount; ++com) {
        serial::ComPort* port = ports.port(com);
        if (port == nullptr) {
            continue;
        }
        const serial::LineOutputs outputs = port->uart().outputs();
        if (outputs.linesSet && (outputs.dteLines & cable::DteLine::Dtr) != 0) {
            return &port->uart();
        }
    }
    return nullptr;
}

}  // namespace

DosStatus Machine::execute(std::string_view program, std::span<const uint8_t> commandTail) {
    Impl& impl = *m_impl;
    const std::string comspec = m_dos->environment("COMSPEC");
    const bool interpreter = !comspec.empty() && program == comspec;
    std::string hostProgram(program);
    if (!interpreter) {
        const DosResult<std::filesystem::path> path = m_dos->hostPath(program);
        if (!path.ok()) {
            return m_dos->report(path.error);
        }
        hostProgram = path->string();
    }
    exec::ExecRequest request;
    request.command = exec::childCommand(hostProgram, interpreter, exec::tailText(commandTail));
    if (const DosResult<std::filesystem::path> here = m_dos->hostPath("."); here.ok()) {
        request.directory = *here;
    }
    request.environment = {"COMSPEC=" + comspec};
    if (request.command.kind == exec::ChildKind::Command) {
        request.line = portInUse(*impl.serial);
    } else if (!interpreter) {
        // A program of the virtual PC continues this machine, the port in
        // use included; any other program ignores the channel.
        request.offerChannel = true;
        request.line = portInUse(*impl.serial);
    }
    impl.childRunning = true;
    const exec::ChildResult result = exec::runChild(*this, request);
    impl.childRunning = false;
    if (impl.closeHeld) {
        impl.closeHeld = false;
        (void)m_keyboard->push(CloseKey);
    }
    if (result.error != DosError::None) {
        return m_dos->report(result.error);
    }
    impl.returnCode = result.returnCode;
    return DosStatus{};
}

uint16_t Machine::takeReturnCode() {
    const uint16_t code = m_impl->returnCode;
    m_impl->returnCode = 0;
    return code;
}

std::span<uint8_t> Machine::callerMemory(FarPointer address, uint32_t length) {
    if (!m_impl->callerMemory.empty()) {
        return dos::MemoryArena::bytesAt(m_impl->callerMemory, address.linear(), length);
    }
    return m_dos->memoryAt(address, length);
}

std::optional<std::chrono::seconds> Machine::callAge(uint16_t portAddress) {
    for (int com = 1; com <= serial::ComPortCount; ++com) {
        serial::ComPort* port = m_impl->serial->port(com);
        if (port == nullptr || port->uart().base() != portAddress) {
            continue;
        }
        const std::optional<serial::Uart::TimePoint> began = port->uart().callBegan();
        if (!began) {
            return std::nullopt;
        }
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                *began);
    }
    return std::nullopt;
}

void Machine::requestClose() {
    if (m_impl->childRunning) {
        m_impl->closeHeld = true;
        return;
    }
    (void)m_keyboard->push(CloseKey);
}

void Machine::terminate(uint8_t exitCode) {
    throw detail::ProgramEnd{exitCode, detail::ProgramEnd::Reason::Exit};
}

}  // namespace pc
