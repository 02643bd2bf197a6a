#pragma once
// What the receiver's tests run on: a DOS drive C: over a fresh temporary
// folder ("down", also the current directory), a folder the peer sends
// from ("up"), a recorder of the reports, and a line that can lose carrier
// mid-file.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "PeerProcess.h"
#include "engine/EngineReports.h"
#include "engine/ZmodemPort.h"
#include "pc/Clock.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"

namespace engine::test {

namespace fs = std::filesystem;

struct Report {
    StatusCode code;
    uint32_t value = 0;
    std::string text;
};

class ReportRecorder final : public StatusReports {
public:
    void reportValue32(StatusCode code, uint32_t value) override {
        calls.push_back({code, value, {}});
    }
    void reportValue16(StatusCode code, uint16_t value) override {
        calls.push_back({code, value, {}});
    }
    void reportText(StatusCode code, std::string_view text) override {
        calls.push_back({code, 0, std::string(text)});
    }
    [[nodiscard]] std::vector<std::string> texts(StatusCode code) const {
        std::vector<std::string> out;
        for (const Report& r : calls) {
            if (r.code == code) {
                out.push_back(r.text);
            }
        }
        return out;
    }
    [[nodiscard]] std::vector<uint32_t> values(StatusCode code) const {
        std::vector<uint32_t> out;
        for (const Report& r : calls) {
            if (r.code == code) {
                out.push_back(r.value);
            }
        }
        return out;
    }
    std::vector<Report> calls;
};

// A ZmodemPort in front of another whose carrier can be lost after a number
// of received bytes, as when the remote hangs up mid-file, and which keeps
// the last bytes the receiver sent (where the cancel sequence shows).
class WatchedLine final : public ZmodemPort {
public:
    WatchedLine(ZmodemPort& inner, uint64_t carrierLostAfterBytes)
        : m_inner(inner), m_lostAfter(carrierLostAfterBytes) {}

    int16_t readByte(uint16_t limitTicks) override {
        if (cut()) {
            return -3;
        }
        const int16_t ch = m_inner.readByte(limitTicks);
        if (ch >= 0 && ch <= 255) {
            ++m_position;
        }
        return ch;
    }
    void sendByte(uint8_t byte) override {
        m_sentTail.push_back(static_cast<char>(byte));
        if (m_sentTail.size() > SentTailBytes) {
            m_sentTail.erase(0, m_sentTail.size() - SentTailBytes);
        }
        m_inner.sendByte(byte);
    }
    void purgeReceive() override { m_inner.purgeReceive(); }
    void sendBreak() override { m_inner.sendBreak(); }
    void waitMilliseconds(uint16_t milliseconds) override {
        m_inner.waitMilliseconds(milliseconds);
    }
    bool escapePressed() override { return m_inner.escapePressed(); }
    bool carrierPresent() override { return !cut() && m_inner.carrierPresent(); }
    uint32_t biosTicks() override { return m_inner.biosTicks(); }

    // True when the last bytes sent were the cancel sequence: eight CANs
    // and ten backspaces.
    [[nodiscard]] bool endedWithCancel() const {
        return m_sentTail == std::string(8, '\x18') + std::string(10, '\x08');
    }

private:
    static constexpr size_t SentTailBytes = 18;

    [[nodiscard]] bool cut() const { return m_lostAfter != 0 && m_position >= m_lostAfter; }

    ZmodemPort& m_inner;
    uint64_t m_lostAfter;  // 0: never
    uint64_t m_position = 0;
    std::string m_sentTail;
};

// Bytes that differ from one position to the next and between files.
inline std::string patterned(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    std::mt19937 random(seed);
    for (char& c : out) {
        c = static_cast<char>(random());
    }
    return out;
}

struct ReceiveDrive {
    ReceiveDrive() {
        // The sender's times are seconds since 1970 in UTC; DOS dates are
        // local. With UTC as the local zone both read the same.
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        std::string pattern = (fs::temp_directory_path() / "kavro-zrecv-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root = pattern;
        fs::create_directories(root / "drive" / "down");
        fs::create_directories(root / "up");
        pc::Dos::Options options;
        options.drives = {{'C', root / "drive"}};
        options.workingDirectory = down();
        options.programPath = down() / "KAVRO.OVL";
        options.comspec = "/bin/sh";
        options.country = pc::CountryInfo{};
        dos = std::make_unique<pc::Dos>(options, cpu, clock);
    }
    ~ReceiveDrive() {
        dos.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    ReceiveDrive(const ReceiveDrive&) = delete;
    ReceiveDrive& operator=(const ReceiveDrive&) = delete;

    [[nodiscard]] fs::path down() const { return root / "drive" / "down"; }
    [[nodiscard]] fs::path up() const { return root / "up"; }

    static void write(const fs::path& path, std::string_view bytes, std::time_t modified) {
        std::ofstream(path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        const timespec times[2] = {{modified, 0}, {modified, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static std::time_t modified(const fs::path& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : 0;
    }
    // Every regular file below the temporary folder, relative to it.
    [[nodiscard]] std::vector<std::string> allFiles() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) {
                out.push_back(fs::relative(entry.path(), root).string());
            }
        }
        return out;
    }

    fs::path root;
    pc::Cpu cpu;
    pc::Clock clock{pc::Clock::Mode::Virtual};
    std::unique_ptr<pc::Dos> dos;
};

inline bool haveLrzsz() {
    return ::system("command -v sz >/dev/null 2>&1 && command -v rz >/dev/null 2>&1") == 0;
}

}  // namespace engine::test
