// A COM port's line lent to a child through the relay, with the cable peer
// as the far end and a socket pair as the child's end: floods in both
// directions arrive whole and in order, with either framing (the child a
// plain program on the socket, or a program of the virtual PC whose own
// UART is cabled to it).

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "SerialFixture.h"
#include "pc/serial/LineLoan.h"

namespace pc::serial::test {
namespace {

using namespace pc::uart;

constexpr auto Bound = 60000ms;

std::vector<uint8_t> pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

// The child's end of the loan: its raw socket, or a UART of its own on it.
class ChildEnd {
public:
    ChildEnd(int fd, LoanFraming framing) : m_fd(fd) {
        if (framing == LoanFraming::Cable) {
            m_bus.attach(0x20, 2, m_cpu.pic());
            m_port = std::make_unique<ComPort>(SerialRig::unpaced(), m_cpu.pic(),
                                               std::make_unique<CableLine>(fd));
            m_port->attachTo(m_bus);
            out(Register::LineControl, LineControl::DivisorLatchAccess);
            out(Register::Data, 1);
            out(Register::InterruptEnable, 0);
            out(Register::LineControl, 0x03);
            out(Register::InterruptId, 0x07);  // FIFO on, both cleared
            out(Register::ModemControl, 0x03);  // DTR, RTS
        }
    }
    ~ChildEnd() {
        if (!m_port && m_fd >= 0) {
            ::close(m_fd);
        }
    }

    // Sends all of bytes, then ends (a raw child closes its end).
    bool send(const std::vector<uint8_t>& bytes) {
        if (m_port) {
            for (const uint8_t b : bytes) {
                const auto end = std::chrono::steady_clock::now() + Bound;
                while ((in(Register::LineStatus) & LineStatus::TransmitterHoldingEmpty) == 0) {
                    if (std::chrono::steady_clock::now() > end) {
                        return false;
                    }
                }
                out(Register::Data, b);
            }
            return true;
        }
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            at += static_cast<size_t>(n);
        }
        ::close(m_fd);
        m_fd = -1;
        return true;
    }

    // What arrives, until `count` bytes or the bound.
    std::vector<uint8_t> receive(size_t count) {
        std::vector<uint8_t> got;
        got.reserve(count);
        const auto end = std::chrono::steady_clock::now() + Bound;
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            if (m_port) {
                if (in(Register::LineStatus) & LineStatus::DataReady) {
                    got.push_back(in(Register::Data));
                }
                continue;
            }
            uint8_t buffer[65536];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                got.insert(got.end(), buffer, buffer + n);
            } else if (n == 0) {
                break;
            } else {
                std::this_thread::sleep_for(100us);
            }
        }
        return got;
    }

private:
    uint8_t in(uint16_t offset) { return m_bus.in8(static_cast<uint16_t>(Com1 + offset)); }
    void out(uint16_t offset, uint8_t value) {
        m_bus.out8(static_cast<uint16_t>(Com1 + offset), value);
    }

    int m_fd;
    Cpu m_cpu;
    PortBus m_bus;
    std::unique_ptr<ComPort> m_port;
};

struct LoanCase {
    const char* name;
    LoanFraming framing;
    size_t toLine;    // bytes the child sends
    size_t fromLine;  // bytes the far end sends
};

class LineLoanFlood : public ::testing::TestWithParam<LoanCase> {
protected:
    void SetUp() override {
        rig.program(1, 0x03, 0x07);
        rig.out(Register::ModemControl, 0x0B);
        rig.peer->setLines(cable::DceLine::Cts | cable::DceLine::Dsr | cable::DceLine::Dcd);
        ASSERT_TRUE(eventually(
            [&] { return rig.in(Register::ModemStatus) & ModemStatus::DataCarrierDetect; }));
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        loan = LineLoan::create(rig.port->uart(), pair[0], GetParam().framing);
        ASSERT_TRUE(loan);
        child = std::make_unique<ChildEnd>(pair[1], GetParam().framing);
    }

    SerialRig rig;
    std::unique_ptr<LineLoan> loan;
    std::unique_ptr<ChildEnd> child;
};

TEST_P(LineLoanFlood, EveryByteArrivesInOrder) {
    const LoanCase& c = GetParam();
    if (c.toLine > 0) {
        const std::vector<uint8_t> sent = pattern(c.toLine, 7);
        std::thread sender([&] { EXPECT_TRUE(child->send(sent)); });
        // The far end stops reading now and then, as a modem does whose
        // network side is behind: the port's output fills and drains again.
        std::atomic<bool> done{false};
        std::thread stutter([&] {
            while (!done.load()) {
                rig.peer->setReading(false);
                std::this_thread::sleep_for(1ms);
                rig.peer->setReading(true);
                std::this_thread::sleep_for(1ms);
            }
        });
        const bool arrived = rig.peer->waitForReceived(sent.size(), Bound);
        done.store(true);
        stutter.join();
        sender.join();
        ASSERT_TRUE(arrived) << rig.peer->received().size() << " of " << sent.size();
        EXPECT_EQ(rig.peer->received(), sent);
    }
    if (c.fromLine > 0) {
        const std::vector<uint8_t> sent = pattern(c.fromLine, 11);
        rig.peer->send(sent);
        const std::vector<uint8_t> got = child->receive(sent.size());
        ASSERT_EQ(got.size(), sent.size());
        EXPECT_EQ(got, sent);
    }
    // Nothing reached the program's own receiver meanwhile.
    EXPECT_EQ(rig.in(Register::LineStatus) & LineStatus::DataReady, 0);
}

// The child's floods are far larger than the relay's ring and the cable's
// output together, so every hand-over between the relay and the port's I/O
// thread (full ring, full socket, drained again) happens many times.
INSTANTIATE_TEST_SUITE_P(
    Framings, LineLoanFlood,
    ::testing::Values(LoanCase{"RawChildToLine", LoanFraming::Raw, 32 << 20, 0},
                      LoanCase{"RawLineToChild", LoanFraming::Raw, 0, 1 << 20},
                      LoanCase{"CableChildToLine", LoanFraming::Cable, 2 << 20, 0},
                      LoanCase{"CableLineToChild", LoanFraming::Cable, 0, 1 << 20}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace pc::serial::test
