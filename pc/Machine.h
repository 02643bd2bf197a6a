#pragma once
// The virtual PC: one object owning every device and service, built from the
// platform configuration. Programs (kavro, KAVRO.OVL, tests) get a Machine&
// and call its devices as they would DOS and the BIOS.
//
// Waiting never spins: readKey, sleepFor and a key poll that finds nothing
// while nothing else happened sleep on host events (keys, mouse, window,
// interrupts) and keep pumping the window and presenting frames. An idle
// poll sleeps until the next BIOS tick, since nothing else the program can
// see changes by time alone, or longer when the program said that the
// ticks before a later one change nothing it polls (quietFor).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pc/Clock.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"
#include "pc/Keyboard.h"
#include "pc/Mouse.h"
#include "pc/PortBus.h"
#include "pc/Speaker.h"
#include "pc/Vga.h"

namespace pc {

class Host;
class ScriptRunner;
struct PlatformConfig;
struct ConfigError;

class Machine {
public:
    // Builds every device; nothing is shown until the program sets a mode.
    // Null when a setting cannot be used; `error` then says which.
    static std::unique_ptr<Machine> create(const PlatformConfig& config, std::unique_ptr<Host> host,
                                           ConfigError* error = nullptr);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Clock& clock() { return *m_clock; }
    Vga& vga() { return *m_vga; }
    Keyboard& keyboard() { return *m_keyboard; }
    Mouse& mouse() { return *m_mouse; }
    PortBus& ports() { return *m_ports; }
    Cpu& cpu() { return *m_cpu; }
    Speaker& speaker() { return *m_speaker; }
    Dos& dos() { return *m_dos; }
    Host& host() { return *m_host; }

    // BIOS video function 00h (mode set) also resets the text cursor.
    void setVideoMode(VideoMode mode);

    // INT 16h: function 01h (poll; sleeps briefly when idle, see above),
    // function 00h (waits for a key, with no wake-up at every tick).
    std::optional<KeyEntry> pollKey();
    KeyEntry readKey();

    // The program read the tick count `seenTick`, and nothing it polls
    // changes by time alone before `ticks` more ticks (none: it has work
    // waiting, and the next key poll does not sleep at all): the
    // next key poll, if idle, sleeps until the count reads seenTick + ticks
    // (midnight's wrap ends the sleep early) instead of until the next
    // tick. Keys, clicks, received bytes and wake() still end it at once;
    // it lasts a second at the most, so an end request is acted on.
    // Holds for the next wait only (key poll, readKey or sleepFor).
    void quietFor(uint32_t seenTick, uint32_t ticks);

    // Waits this long while servicing the host; virtual clocks just advance.
    void sleepFor(Clock::Duration duration);

    // Pumps host events, runs the mouse event handler and the script, presents
    // a frame when video memory changed and one is due. Cheap enough for
    // every poll.
    void service();

    // Any thread (UART I/O, tests): something happened that the program may
    // want to see; ends an idle sleep at once.
    void wake();

    // Drives this run from a script (steps run inside service()).
    void runScript(std::unique_ptr<ScriptRunner> script);
    ScriptRunner* script();

    // The configuration the machine was built from.
    const PlatformConfig& config() const;

    // INT 17h function 00h: print one character on LPT1; returns the status byte.
    uint8_t printCharacter(uint8_t character);

    // A PNG of the current screen, 640 x 480, exact palette colours.
    bool saveScreenshot(const std::filesystem::path& path);

    // The program's orderly end for when the system asks the program to
    // end (SIGTERM, SIGHUP, SIGINT: pc/EndSignals.h). It runs once, on the
    // program's thread, at the next service(); then the run ends with exit
    // code 0. Without one the run ends at once.
    void setEndHandler(std::function<void()> handler);

    // DOS function 09h: shows the text up to its "$" on the text screen at
    // the cursor, as the BIOS teletype does (CR, LF, backspace, bell).
    void displayString(std::string_view text);

    // DOS function 4B00h (load and execute): runs a child program and
    // returns when it has ended (docs/child-programs.md). `program` is the
    // COMSPEC value (the host's command interpreter) or a DOS path; the tail
    // is in DOS form (length byte, text, CR). Fails with 2 (file not found),
    // 3 (path not found), 5 (access denied) or 11 (invalid format) when the
    // child cannot start.
    DosStatus execute(std::string_view program, std::span<const uint8_t> commandTail);
    // DOS function 4Dh: the last child's return code, AL its exit code and
    // AH 0 (ended normally) or 1 (ended by a signal, AL the signal); read
    // once, as DOS gives it.
    uint16_t takeReturnCode();

    // The memory of the program that made the software interrupt or far call
    // being served now: this program's own, or, while a child of the virtual
    // PC makes a request of this one, the child's. Services that take an
    // address from the caller (DS:DX) read and write through it; empty when
    // the range is outside that memory.
    std::span<uint8_t> callerMemory(FarPointer address, uint32_t length);
    // While a child's request is served: the child's conventional memory
    // (laid out as this machine's arena), which callerMemory then gives;
    // empty for this program's own again.
    void setCallerMemory(std::span<uint8_t> childMemory);

    // This program is a child of another program's virtual PC
    // (docs/child-programs.md): it continues the parent's machine.
    bool continuesParent() const;

    // The window is being closed: the program gets Alt-X, once any child
    // program running now has ended.
    void requestClose();

    // How long the call on the COM port at `portAddress` has lasted, as its
    // modem reports it (a modem process keeps a call up across program
    // runs); none without a carrier or a modem that tells.
    [[nodiscard]] std::optional<std::chrono::seconds> callAge(uint16_t portAddress);

    // DOS function 4Ch: ends the program (unwinds to runProgram).
    [[noreturn]] void terminate(uint8_t exitCode);

private:
    Machine() = default;
    void showFrame(std::chrono::steady_clock::time_point now);
    void settleFrame();
    void continueParent();
    void linkToParent();
    struct Quiet {
        uint32_t seenTick = 0;
        uint32_t ticks = 1;
    };
    Quiet takeQuiet();
    Clock::Duration idleWait(const Quiet& quiet) const;
    Clock::Duration frameWait(Clock::Duration wait) const;
    void waitIdle(Clock::Duration duration);
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::unique_ptr<Clock> m_clock;
    std::unique_ptr<Vga> m_vga;
    std::unique_ptr<Keyboard> m_keyboard;
    std::unique_ptr<Mouse> m_mouse;
    std::unique_ptr<PortBus> m_ports;
    std::unique_ptr<Cpu> m_cpu;
    std::unique_ptr<Speaker> m_speaker;
    std::unique_ptr<Dos> m_dos;
    std::unique_ptr<Host> m_host;
};

}  // namespace pc
