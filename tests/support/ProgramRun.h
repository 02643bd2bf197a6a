#pragma once
// Test helpers for running a real program on the virtual PC: a temporary
// program directory (mkdtemp, removed afterwards), a process run with a
// timeout that captures stdout and stderr, and a headless run driven by a
// script (docs/headless-scripts.md).

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavro::test {

class TempDir {
public:
    explicit TempDir(std::string_view prefix = "kavro-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

    // Writes a file below the directory (folders created as needed).
    void write(std::string_view name, std::string_view content) const;
    std::string read(std::string_view name) const;

private:
    std::filesystem::path m_path;
};

struct RunResult {
    int exitCode = -1;  // -1 when killed by a signal or on timeout
    bool timedOut = false;
    std::string out;
    std::string err;
};

struct RunOptions {
    std::vector<std::string> arguments;                            // after the program name
    std::vector<std::pair<std::string, std::string>> environment;  // added or replaced
    std::filesystem::path workingDirectory;                        // inherited when empty
    std::chrono::milliseconds timeout{60000};
};

// Runs `program` and waits for it (killing it at the timeout).
RunResult runProcess(const std::filesystem::path& program, const RunOptions& options);

// Runs `program` headless with `script` (written into `programDirectory`,
// which also becomes the program directory and working directory).
// `settings` are --pc-set overrides such as "clock.mode=virtual"; `arguments`
// are the program's own, after the platform options; `environment` is added
// to or replaces the inherited one.
RunResult runHeadless(const std::filesystem::path& program, std::string_view script,
                      const TempDir& programDirectory,
                      const std::vector<std::string>& settings = {},
                      const std::vector<std::string>& arguments = {},
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(60000),
                      const std::vector<std::pair<std::string, std::string>>& environment = {});

// A program left running in the background (a server, a windowed program).
// Its output goes to files; the destructor kills it if it still runs.
class ChildProcess {
public:
    // Null when it cannot be started. File descriptors in `inherit` stay
    // open in the child (e.g. the pipe of Xvfb -displayfd).
    static std::unique_ptr<ChildProcess> start(const std::filesystem::path& program,
                                               const RunOptions& options,
                                               const std::vector<int>& inherit = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const { return m_pid; }
    void signal(int number) const;
    // The exit code once it has ended within the timeout (-1 for a signal).
    std::optional<int> waitFor(std::chrono::milliseconds timeout);
    std::string out() const;
    std::string err() const;

private:
    ChildProcess() = default;
    TempDir m_files{"kavro-child"};
    int m_pid = -1;
    bool m_reaped = false;
};

// Runs a command line through /bin/sh and returns its standard output.
RunResult runShell(const std::string& command,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));

// A program built into the output directory (bin/), e.g. "kavro".
std::filesystem::path builtProgram(std::string_view name);

// Puts the built ZMODEM engine where kavro looks for it, beside the program
// in its program directory: a copy of the one just built.
bool placeEngine(const TempDir& programDirectory);

}  // namespace kavro::test
