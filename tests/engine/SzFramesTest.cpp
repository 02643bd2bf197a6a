// The frame reader against lrzsz's sz as the sender: sz's opening ZRQINIT
// and, after our ZRINIT, its ZFILE header and file information subpacket
// must parse. sz runs on pipes and is killed at the end of each case.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "FdPort.h"
#include "engine/ZmodemReader.h"
#include "engine/ZmodemWriter.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

class SzPeer {
public:
    SzPeer(const fs::path& file, bool escapeAll) {
        int toSz[2];
        int fromSz[2];
        if (::pipe(toSz) != 0 || ::pipe(fromSz) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(toSz[0], 0);
            ::dup2(fromSz[1], 1);
            const int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(devNull, 2);
            ::close(toSz[1]);
            ::close(fromSz[0]);
            if (escapeAll) {
                ::execlp("sz", "sz", "-q", "-e", file.c_str(), static_cast<char*>(nullptr));
            } else {
                ::execlp("sz", "sz", "-q", file.c_str(), static_cast<char*>(nullptr));
            }
            ::_exit(127);
        }
        ::close(toSz[0]);
        ::close(fromSz[1]);
        m_writeFd = toSz[1];
        m_readFd = fromSz[0];
    }
    ~SzPeer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_readFd >= 0) {
            ::close(m_readFd);
        }
        if (m_writeFd >= 0) {
            ::close(m_writeFd);
        }
    }
    [[nodiscard]] bool started() const { return m_pid > 0; }
    [[nodiscard]] int readFd() const { return m_readFd; }
    [[nodiscard]] int writeFd() const { return m_writeFd; }

private:
    pid_t m_pid = -1;
    int m_readFd = -1;
    int m_writeFd = -1;
};

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "kavro-sz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    [[nodiscard]] const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

bool haveSz() {
    return ::system("command -v sz >/dev/null 2>&1") == 0;
}

// ZRINIT flags in ZF0: full duplex, overlapped I/O, and (when asked) CRC-32.
ZmodemHeader zrinitFlags(bool crc32) {
    ZmodemHeader header;
    header.p[HeaderField::Zf0] = crc32 ? 0x23 : 0x03;
    return header;
}

TEST(SzFrames, OpeningAndFileHeaderParse) {
    if (!haveSz()) {
        GTEST_SKIP() << "lrzsz's sz is not installed";
    }
    // A write after sz has gone must fail, not end the test program.
    ::signal(SIGPIPE, SIG_IGN);
    struct Case {
        bool crc32;
        bool escapeAll;  // sz -e: every control character escaped
    };
    for (const Case& c :
         {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        const bool crc32 = c.crc32;
        TempDir dir;
        const fs::path file = dir.path() / "hello.txt";
        std::ofstream(file) << "hello, world\n";
        SzPeer sz(file, c.escapeAll);
        ASSERT_TRUE(sz.started());
        FdPort port(sz.readFd(), sz.writeFd());
        ZmodemLink link(port);

        // sz opens with "rz\r" (garbage to the header reader) and ZRQINIT.
        ASSERT_EQ(ReadHeader(link), 0) << crc32 << c.escapeAll;
        EXPECT_EQ(link.m_lastHeaderFormat, 'B');

        SendHexHeader(link, FrameType::Zrinit, zrinitFlags(crc32));
        int16_t header = ReadHeader(link);
        // sz may repeat its ZRQINIT before it sees our answer.
        for (int i = 0; i < 3 && header == 0; ++i) {
            header = ReadHeader(link);
        }
        std::vector<uint8_t> buffer(1024);
        // With -e, sz first asks for escaped control characters in a ZSINIT
        // (flags, then the attention string as its subpacket); we acknowledge.
        EXPECT_EQ(header == 2, c.escapeAll);
        if (header == 2) {
            ASSERT_EQ(ReadDataSubpacket(link, buffer, 1024), 0x16B)
                << crc32 << link.m_pendingMessage;
            SendHexHeader(link, FrameType::Zack, ZmodemHeader{});
            header = ReadHeader(link);
        }
        ASSERT_EQ(header, 4) << crc32 << c.escapeAll;
        EXPECT_EQ(link.m_lastHeaderFormat, crc32 ? 'C' : 'A');

        ASSERT_EQ(ReadDataSubpacket(link, buffer, 1024), 0x16B) << crc32 << c.escapeAll;
        const std::string info(buffer.begin(), buffer.begin() + link.m_receivedCount);
        EXPECT_EQ(info.substr(0, 10), std::string("hello.txt\0", 10));
        // Then the length in decimal.
        EXPECT_EQ(info.substr(10, 3), "13 ");
    }
}

}  // namespace
}  // namespace engine
