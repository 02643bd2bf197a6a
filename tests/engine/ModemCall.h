#pragma once
// A call for the engine's tests: COM1 (3F8h, IRQ 4) of a headless machine
// on the real modem process, dialled to a telnet server on loopback. The
// far end runs on its own thread: it sends what a test hands it, records
// what arrives, and can run a program (lrzsz's sz or rz) on the call with
// the call's data as its standard input and output.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pc/Machine.h"
#include "tests/pc_modem/ModemHarness.h"

namespace engine::test {

inline constexpr uint16_t Com1Base = 0x3F8;
inline constexpr uint8_t Com1Irq = 4;

class FarEnd {
public:
    FarEnd(modem_test::TcpListener& server, std::string directory);
    ~FarEnd();
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;

    // Sent as telnet data (0FFh doubled on the wire).
    void send(const std::string& bytes);
    // Runs the program on the call until it ends (or the call ends).
    void startProgram(std::vector<std::string> argv);
    // The program's exit status once it has ended within the timeout.
    std::optional<int> waitForProgram(std::chrono::milliseconds timeout);
    // Closes the call from this side.
    void hangUp();
    // Line data received while no program ran.
    std::string received() const;
    bool waitForReceived(const std::string& text, std::chrono::milliseconds timeout) const;

private:
    void run(modem_test::TcpListener& server);

    std::string m_directory;
    mutable std::mutex m_mutex;
    std::string m_toSend;
    std::string m_received;
    std::vector<std::string> m_program;
    bool m_programRequested = false;
    std::optional<int> m_programStatus;
    std::atomic<bool> m_hangUp{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct ModemCall {
    // paced: the UART moves bytes at the programmed rate (divisor 1).
    explicit ModemCall(bool paced = false);
    ~ModemCall();

    // Dials the far end and waits for its greeting; false if the call did
    // not come up.
    [[nodiscard]] bool dial();
    // Polled I/O on COM1, as the terminal does before it hands the port on.
    void sendText(const std::string& text);
    [[nodiscard]] bool receiveUntil(const std::string& text, std::chrono::seconds limit);
    // The same with the receive interrupt handled, the port left as it was.
    [[nodiscard]] bool receiveByInterruptUntil(const std::string& text, std::chrono::seconds limit);
    // Reads and drops what arrives until nothing came for `quiet`, or
    // `limit` passed; false if the line never went quiet.
    bool drainUntilQuiet(std::chrono::milliseconds quiet, std::chrono::seconds limit);

    // The modem outlives the set-up's probe connection by a minute, not the
    // default 3 s: on a loaded machine building the machine that dials can
    // take seconds, and a modem that ended meanwhile leaves no call.
    modem_test::ModemSetup modem{"", 60000};
    modem_test::TcpListener server;
    modem_test::TempDir drive;
    modem_test::TempDir farDirectory;
    std::unique_ptr<pc::Machine> machine;
    std::unique_ptr<FarEnd> farEnd;
    std::string received;
};

// A headless machine with nothing attached to COM1 (a UART without a line).
std::unique_ptr<pc::Machine> machineWithoutLine(const modem_test::TempDir& drive,
                                                bool virtualClock = false);

bool haveLrzsz();

// The whole file at path, empty if it cannot be read.
std::string readFile(const std::filesystem::path& path);

// The file in the directory whose name matches, in any case; empty if none.
std::filesystem::path findFile(const std::filesystem::path& directory, const std::string& name);

// This process's child running the program at path, 0 if none.
pid_t childRunning(const std::filesystem::path& path);

// Kills this process's child running `engine` (SIGKILL) once `growing`
// holds more than `bytes` on disk, so that the engine surely holds the port
// and data flows; then the children running each of `alsoKill`. Watches on
// its own thread for at most `limit`, and stops at `finish` or destruction.
class EngineKiller {
public:
    EngineKiller(std::filesystem::path engine, std::filesystem::path growing, uintmax_t bytes,
                 std::vector<std::filesystem::path> alsoKill = {},
                 std::chrono::seconds limit = std::chrono::seconds(30));
    ~EngineKiller();
    EngineKiller(const EngineKiller&) = delete;
    EngineKiller& operator=(const EngineKiller&) = delete;

    // Stops watching; whether the engine was killed.
    bool finish();

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_killed{false};
    std::thread m_thread;
};

// Every byte value, then a pattern.
std::string testFile(size_t size);

}  // namespace engine::test
