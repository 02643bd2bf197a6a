/*
 * Sends one file from a temporary DOS drive to a real rz process and collects the result, the
 * reports and rz's exit status. Constructing the rig makes the two directories and the Dos object;
 * a test then writes files under the source directory, calls sendToRz, and compares what landed in
 * the receiver directory. The sender runs in the calling thread over pipes, which lead to rz
 * itself or, when faults are given, to a relay between the two. Destroying the rig deletes the
 * whole tree, so results must be read before that.
 */
#pragma once
// What the sender's tests share: a temporary drive C: for the files to send,
// a directory for the receiver, the reports recorded as the terminal would
// get them, and one send into lrzsz's rz over pipes, directly or through a
// relay that damages the line.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CorruptingRelay.h"
#include "FdPort.h"
#include "PeerProcess.h"
#include "engine/EngineReports.h"
#include "engine/ZmodemSend.h"
#include "pc/Clock.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"

namespace engine {

struct Report {
    StatusCode code;
    uint32_t value = 0;
    std::string text;
};

class RecordingReports final : public StatusReports {
public:
    void reportValue32(StatusCode code, uint32_t value) override {
        m_calls.push_back({code, value, {}});
    }
    // Widened to 32 bits, so values() returns both widths alike and a test tells them apart by
    // code.
    void reportValue16(StatusCode code, uint16_t value) override {
        m_calls.push_back({code, value, {}});
    }
    void reportText(StatusCode code, std::string_view text) override {
        m_calls.push_back({code, 0, std::string(text)});
    }
    [[nodiscard]] const std::vector<Report>& calls() const { return m_calls; }
    // The values reported under a code, in order.
    [[nodiscard]] std::vector<uint32_t> values(StatusCode code) const {
        std::vector<uint32_t> out;
        for (const Report& r : m_calls) {
            if (r.code == code) {
                out.push_back(r.value);
            }
        }
        return out;
    }
    [[nodiscard]] std::vector<std::string> texts(StatusCode code) const {
        std::vector<std::string> out;
        for (const Report& r : m_calls) {
            if (r.code == code) {
                out.push_back(r.text);
            }
        }
        return out;
    }

private:
    std::vector<Report> m_calls;
};

// The defaults describe a run that did not happen: an early return from sendToRz leaves Failed and
// -1 in place.
struct SendRun {
    SendResult result = SendResult::Failed;
    RecordingReports reports;
    int receiverExit = -1;  // rz's exit status; -1 when it had to be killed
};

inline bool haveRz() {
    return ::system("command -v rz >/dev/null 2>&1") == 0;
}

class SendRig {
public:
    SendRig() {
        // File dates are DOS local time; the receiver keeps them as UTC.
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        ::signal(SIGPIPE, SIG_IGN);
        // mkdtemp replaces the XXXXXX in this buffer, so afterwards the string holds the name of
        // the directory it created.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kavro-zsend-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_root = pattern;
        }
        std::filesystem::create_directories(source());
        std::filesystem::create_directories(receiver());
        pc::Dos::Options options;
        options.drives = {{'C', source()}};
        options.workingDirectory = source();
        m_dos = std::make_unique<pc::Dos>(options, m_cpu, m_clock);
    }
    ~SendRig() {
        // Dos goes first, while the directory behind its drive C: still exists. The removal then
        // takes an error_code, because an exception must not leave a destructor.
        m_dos.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    SendRig(const SendRig&) = delete;
    SendRig& operator=(const SendRig&) = delete;

    [[nodiscard]] std::filesystem::path source() const { return m_root / "send"; }
    [[nodiscard]] std::filesystem::path receiver() const { return m_root / "receive"; }
    [[nodiscard]] pc::Dos& dos() { return *m_dos; }

    // Bytes of every value, runs of the ones ZMODEM escapes among them.
    static std::vector<uint8_t> content(size_t size, uint32_t seed) {
        std::minstd_rand random(seed);
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) {
            // Blocks of 256 bytes in a cycle of five: bytes 0 to 255 alternate 18h and 98h, 256 to
            // 1279 are random, and at 1280 the alternation returns. The same size and seed give
            // the same bytes, so a test can rebuild the expected content.
            bytes[i] = (i / 256) % 5 == 0 ? static_cast<uint8_t>(0x18 + (i % 2) * 0x80)
                                          : static_cast<uint8_t>(random());
        }
        return bytes;
    }
    static void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                          time_t modified) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        const timespec times[2] = {{modified, 0}, {modified, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    static std::vector<uint8_t> readFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Whole seconds; -1 when the file cannot be examined, so a missing file differs from one dated
    // 1970.
    static time_t modified(const std::filesystem::path& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_mtime : -1;
    }

    // Sends C:\name into rz started with rzOptions in the receiver's
    // directory; through the damaging relay when faults are given.
    SendRun sendToRz(const std::string& name, std::vector<std::string> rzOptions,
                     const LineFaults* faults = nullptr) {
        SendRun run;
        // execvp takes the program from the first argument, so the name goes in front of the
        // options.
        rzOptions.insert(rzOptions.begin(), "rz");
        PeerProcess rz(receiver(), rzOptions);
        EXPECT_TRUE(rz.started());
        int readFd = rz.readFd();
        int writeFd = rz.writeFd();
        std::unique_ptr<CorruptingRelay> relay;
        int toRelay[2] = {-1, -1};
        int fromRelay[2] = {-1, -1};
        if (faults != nullptr) {
            if (::pipe2(toRelay, O_CLOEXEC) != 0 || ::pipe2(fromRelay, O_CLOEXEC) != 0) {
                ADD_FAILURE() << "no pipes";
                return run;
            }
            // The sender writes to toRelay[1] and reads from fromRelay[0]; the relay holds the
            // opposite ends and rz's two descriptors. Those are read out before releaseFds, which
            // sets them to -1 in rz so that its later closeFds leaves them alone.
            relay = std::make_unique<CorruptingRelay>(toRelay[0], fromRelay[1], rz.readFd(),
                                                      rz.writeFd(), *faults);
            rz.releaseFds();
            readFd = fromRelay[0];
            writeFd = toRelay[1];
        }
        {
            // The inner scope ends the port, link and reporter before the descriptors under them
            // are closed below.
            FdPort port(readFd, writeFd);
            port.keepReceived(false);
            ZmodemLink link(port);
            link.m_baud = 115200;
            EngineReporter reporter(run.reports);
            ZmodemSendArgs args;
            // Drive C: is the source directory, so "A.BIN" becomes C:\A.BIN and is opened as A.BIN
            // there.
            args.fileName = "C:\\" + name;
            run.result = ZmodemSend(link, reporter, dos(), args);
        }
        // Closing our write end first gives the relay's input an end of file; the relay is then
        // destroyed before rz is waited for.
        if (relay) {
            ::close(toRelay[1]);
            ::close(fromRelay[0]);
            relay.reset();
        }
        // Without a relay this also closes the pipes to rz, which ends its input. If rz outlasts
        // the five seconds the status is -1, and its destructor kills it on return.
        run.receiverExit = rz.finish(std::chrono::seconds(5));
        return run;
    }

private:
    // Declared before m_dos because Dos is built from the processor and clock, and members are
    // destroyed in reverse order.
    std::filesystem::path m_root;
    pc::Cpu m_cpu;
    pc::Clock m_clock{pc::Clock::Mode::Virtual};
    std::unique_ptr<pc::Dos> m_dos;
};

}  // namespace engine
