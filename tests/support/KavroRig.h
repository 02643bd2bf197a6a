#pragma once
// What the end-to-end runs of the real kavro share: the modem on a socket in
// the test's own folder (started by kavro itself, or before it), the script
// lines that reach the terminal, dial a loopback port and leave the program,
// and the settings file written from a record.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "config/ConfigRecord.h"
#include "tests/support/ProgramRun.h"

namespace kavro::test {

// The title screen dismissed and the menu bar up.
inline constexpr const char* TitleDismissed = "wait 500ms\nkey a\nwaittext 440 1 \"Dial\"\n";
// The same, and the pointer moved off the words the scripts read.
inline constexpr const char* AtTheTerminal =
    "wait 500ms\nkey a\nwaittext 440 1 \"Dial\"\nmouse move 630 478\n";
// Waits for "Online" on the status bar: the call's carrier is up.
inline constexpr const char* WaitOnline = "waittext 22 73 \"Online\" timeout 30s\n";
// Alt-X, "Exit" on the exit menu, and the program ends with code 0.
inline constexpr const char* LeaveProgram =
    "key Alt-X\nwaittext 460 17 \"Jump-OS\"\nkey e\nexit 0 timeout 20s\n";

// The script line typing the dial command for a telnet call to a loopback
// port at the terminal; `scheme` "raw:" makes it a plain TCP call.
std::string typeDial(uint16_t port, std::string_view scheme = "");

// The --pc-set setting that gives COM1's modem a socket in the test's
// folder: kavro starts its own kavro-modem there, apart from other runs'.
std::string modemSocketSetting(const TempDir& dir);

// kavro-modem started before the program: kavro-pc.ini in the folder gives
// COM1 the modem on the socket below, so the program finds it as one left
// running, and it keeps a call a minute with no program attached. Null
// when it could not be started; waits up to 30 s for the socket.
std::unique_ptr<ChildProcess> startModemFor(const TempDir& dir);
std::filesystem::path modemSocketOf(const TempDir& dir);

// Fills a text field with spaces and puts `text` at its start, cut to fit.
void putText(std::span<uint8_t> field, std::string_view text);

// KAVRO.INI in the folder: the built-in settings as `change` leaves them.
void writeSettings(const TempDir& dir, const std::function<void(config::ConfigRecord&)>& change);

// Polls `condition` every 10 ms; false if it does not hold within `timeout`.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// Whether lrzsz (sz, rz, sx and rx) is on the PATH, for the runs that use
// it as the far end of a transfer.
bool haveLrzsz();

// `size` bytes of every value (the ones transfer protocols escape too), the
// same for the same seed: a file to send.
std::string patterned(size_t size, uint32_t seed);

// "line 00\r\n" up to "line <count - 1>\r\n": a remote's text whose rows
// show where the screen and the scroll-back stand.
std::string numberedLines(int count);

}  // namespace kavro::test
