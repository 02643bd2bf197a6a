/*
 * Helpers that set up an end-to-end run: they build script lines and settings, start a modem ahead
 * of the program, write the settings file and make data to send. The socket paths are derived from
 * the test's own folder, so the functions that start a modem and those that refer to it agree
 * without passing a path around.
 */
#include "tests/support/KavroRig.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace kavro::test {

using namespace std::chrono_literals;

// The \r stays as two characters in the script line, inside the quotes, and only the final newline
// is a real one, ending the line.
std::string typeDial(uint16_t port, std::string_view scheme) {
    return "type \"ATDT" + std::string(scheme) + "127.0.0.1:" + std::to_string(port) + "\\r\"\n";
}

std::string modemSocketSetting(const TempDir& dir) {
    return "com1.socket=" + (dir / "modem" / "com1.sock").string();
}

// A different path from the one in modemSocketSetting, so a modem started beforehand and one the
// program starts do not meet on one socket.
std::filesystem::path modemSocketOf(const TempDir& dir) { return dir / "modem.sock"; }

std::unique_ptr<ChildProcess> startModemFor(const TempDir& dir) {
    const auto socket = modemSocketOf(dir);
    dir.write("kavro-pc.ini", "[com1]\nattach = modem\nsocket = " + socket.string() + "\n");
    RunOptions options;
    options.arguments = {"--port", "COM1", "--socket", socket.string(), "--config",
                         (dir / "kavro-pc.ini").string(), "--linger-ms", "60000"};
    // The result of the wait is dropped: a non-null return means the process was started, not that
    // the socket has appeared.
    auto modem = ChildProcess::start(builtProgram("kavro-modem"), options);
    if (modem) {
        (void)waitFor([&] { return std::filesystem::exists(socket); }, 30s);
    }
    return modem;
}

void putText(std::span<uint8_t> field, std::string_view text) {
    // Blanks first, then the text over them: "AB" in a field of four gives "AB" and two blanks. No
    // terminating zero is written.
    std::fill(field.begin(), field.end(), uint8_t{' '});
    std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
}

void writeSettings(const TempDir& dir, const std::function<void(config::ConfigRecord&)>& change) {
    config::ConfigRecord record;
    change(record);
    const auto bytes = record.bytes();
    dir.write("KAVRO.INI", std::string(bytes.begin(), bytes.end()));
}

// The condition is tried before the clock is read, so it is checked at least once, even with a
// timeout of zero.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

bool haveLrzsz() {
    return std::system("{ command -v sz && command -v rz && command -v sx && command -v rx; } "
                       ">/dev/null") == 0;
}

std::string patterned(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    // Unsigned arithmetic wraps at 32 bits, which keeps the sequence the same on every host.
    uint32_t x = seed * 2654435761U + 1;
    for (auto& c : s) {
        x = x * 1103515245U + 12345U;
        // Bits 16 to 23 are used because the low bits of such a generator repeat after few steps.
        // Seed 0 starts from 1, and its first byte is 0xC6.
        c = static_cast<char>(x >> 16);
    }
    return s;
}

std::string numberedLines(int count) {
    std::string text;
    for (int n = 0; n < count; ++n) {
        text += "line " + std::string(n < 10 ? "0" : "") + std::to_string(n) + "\r\n";
    }
    return text;
}

}  // namespace kavro::test
