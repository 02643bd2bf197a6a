// Unpaced throughput of COM1's line through the real modem on a raw TCP
// call to a loopback peer, 16 MiB per iteration, in both directions, for
// each holder of the line:
//
//   Command    a command child (DOS function 4Bh with "/C") on the lent line:
//              `head -c N > /dev/null` reading it, `head -c N /dev/zero`
//              writing it (relay <-> the child's standard input and output);
//              the child's start is included
//   VirtualPc  a program of the virtual PC as the child
//              (ChildLineBenchProgram.cpp): its interrupt handler reads the
//              line status and the receiver byte by byte, it sends byte by
//              byte after THR empty (relay <-> cable <-> the child's UART);
//              the child's start is included
//   Parent     the same handler and sender in the parent itself, the figure
//              the children are compared with
//
// Bytes per second are the benchmark's throughput.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/LoopbackListener.h"
#include "pc/Machine.h"
#include "pc/PlatformConfig.h"
#include "pc/host/HeadlessHost.h"

namespace {

using namespace std::chrono_literals;
using kavro::bench::LoopbackListener;
using kavro::bench::writeAll;

constexpr uint16_t Com1 = 0x3F8;
constexpr size_t ChunkBytes = 16 << 20;

// Reads until `count` bytes came (or the peer closed); returns how many.
size_t readCount(int fd, size_t count) {
    std::vector<uint8_t> buffer(1 << 16);
    size_t total = 0;
    while (total < count) {
        const ssize_t n = ::recv(fd, buffer.data(), std::min(buffer.size(), count - total), 0);
        if (n <= 0) {
            break;
        }
        total += static_cast<size_t>(n);
    }
    return total;
}

// kavro-modem on a socket of its own, ended with the rig.
class ModemRig {
public:
    ModemRig() {
        char dir[] = "/tmp/kavro-child-bench-XXXXXX";
        if (::mkdtemp(dir) == nullptr) {
            return;
        }
        m_dir = dir;
        m_socket = (m_dir / "com1.sock").string();
        const std::string program = std::string(KAVRO_BIN_DIR) + "/kavro-modem";
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execl(program.c_str(), program.c_str(), "--socket", m_socket.c_str(), "--linger-ms",
                    "200", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 500 && !reachable(); ++i) {
            std::this_thread::sleep_for(10ms);
        }
    }
    ~ModemRig() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    bool reachable() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        m_socket.copy(address.sun_path, sizeof address.sun_path - 1);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }
    const std::string& socket() const { return m_socket; }
    const std::filesystem::path& dir() const { return m_dir; }

private:
    std::filesystem::path m_dir;
    std::string m_socket;
    pid_t m_pid = -1;
};

// A headless machine with COM1 on the modem, a raw call up to the peer.
class CallRig {
public:
    CallRig(const ModemRig& modem, LoopbackListener& peer) {
        ::setenv("SHELL", "/bin/sh", 1);
        pc::PlatformConfig config;
        if (config.parse("[com1]\nattach = modem\nsocket = " + modem.socket() + "\npaced = no\n",
                         modem.dir() / "kavro-pc.ini")) {
            return;
        }
        config.drives = {{'C', modem.dir()}};
        config.workingDirectory = modem.dir();
        config.programDirectory = modem.dir();
        machine = pc::Machine::create(config, pc::HeadlessHost::create());
        if (!machine) {
            return;
        }
        pc::PortBus& ports = machine->ports();
        ports.out8(Com1 + 3, 0x80);
        ports.out8(Com1 + 0, 0x01);
        ports.out8(Com1 + 1, 0x00);
        ports.out8(Com1 + 3, 0x03);
        ports.out8(Com1 + 4, 0x0B);  // DTR, RTS, OUT2
        send("ATDT raw:127.0.0.1:" + std::to_string(peer.port()) + "\r");
        connected = peer.accept() && receiveUntil("CONNECT");
        // The rest of the result line.
        receiveUntil("\n");
    }
    ~CallRig() {
        if (machine) {
            machine->ports().out8(Com1 + 4, 0x00);  // DTR off: the modem hangs up
        }
    }

    bool run(const std::string& command) {
        const std::string tail = std::string(1, static_cast<char>(command.size())) + command + "\r";
        return machine->execute("/bin/sh", std::vector<uint8_t>(tail.begin(), tail.end())).ok() &&
               machine->takeReturnCode() == 0;
    }

    std::unique_ptr<pc::Machine> machine;
    bool connected = false;

private:
    void send(const std::string& text) {
        for (const char c : text) {
            while ((machine->ports().in8(Com1 + 5) & 0x20) == 0) {
                machine->sleepFor(1ms);
            }
            machine->ports().out8(Com1, static_cast<uint8_t>(c));
        }
    }
    bool receiveUntil(const std::string& text) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            if (machine->ports().in8(Com1 + 5) & 0x01) {
                got.push_back(static_cast<char>(machine->ports().in8(Com1)));
            } else {
                machine->sleepFor(1ms);
            }
        }
        return got.find(text) != std::string::npos;
    }
};

enum class Holder : uint8_t { Command, VirtualPc, Parent };
enum class Direction : uint8_t { TcpToHolder, HolderToTcp };

// A program of the virtual PC as the child (ChildLineBenchProgram.cpp):
// its handler holds the port while it runs.
class VirtualPcRig {
public:
    explicit VirtualPcRig(CallRig& rig, const ModemRig& modem) : m_rig(rig) {
        std::error_code ignored;
        std::filesystem::copy_file(KAVRO_BENCH_CHILD, modem.dir() / "benchchd",
                                   std::filesystem::copy_options::overwrite_existing, ignored);
        pc::Machine& machine = *rig.machine;
        machine.cpu().setVector(0x10, [&machine](pc::Registers& regs) {
            if (regs.ah() != 0x63 || (regs.al() != 1 && regs.al() != 2)) {
                return;
            }
            const auto at = machine.callerMemory(regs.dsDx(), regs.al() == 1 ? 2 : 1);
            if (at.size() == 2) {
                at[0] = static_cast<uint8_t>(Com1);
                at[1] = static_cast<uint8_t>(Com1 >> 8);
            } else if (at.size() == 1) {
                at[0] = 4;
            }
        });
    }
    bool run(const std::string& tail) {
        const std::string dos = std::string(1, static_cast<char>(tail.size())) + tail + "\r";
        return m_rig.machine->execute("C:\\BENCHCHD", std::vector<uint8_t>(dos.begin(), dos.end()))
                   .ok() &&
               m_rig.machine->takeReturnCode() == 0;
    }

private:
    CallRig& m_rig;
};

// The parent driving COM1 itself as the child program does: a handler that
// counts what it reads, and a sender that waits for THR empty per byte.
class ParentPort {
public:
    explicit ParentPort(pc::Machine& machine) : m_machine(machine) {
        machine.cpu().setVector(0x0C, [this](pc::Registers&) {
            pc::PortBus& ports = m_machine.ports();
            uint64_t count = 0;
            if ((ports.in8(Com1 + 2) & 0x01) == 0) {
                while (ports.in8(Com1 + 5) & 0x01) {
                    (void)ports.in8(Com1);
                    ++count;
                }
            }
            m_received.fetch_add(count, std::memory_order_relaxed);
            ports.out8(0x20, 0x20);
        });
        machine.ports().out8(Com1 + 1, 0x01);
        machine.ports().out8(0x21, static_cast<uint8_t>(machine.ports().in8(0x21) & ~0x10));
    }
    ~ParentPort() {
        m_machine.ports().out8(Com1 + 1, 0x00);
        m_machine.cpu().setVector(0x0C, {});
    }
    void receive(uint64_t count) {
        const uint64_t target = m_done + count;
        while (m_received.load(std::memory_order_relaxed) < target) {
            m_machine.sleepFor(1ms);
        }
        m_done = target;
    }
    void send(uint64_t count) {
        pc::PortBus& ports = m_machine.ports();
        for (uint64_t i = 0; i < count; ++i) {
            while ((ports.in8(Com1 + 5) & 0x20) == 0) {
            }
            ports.out8(Com1, 0x5A);
        }
    }

private:
    pc::Machine& m_machine;
    std::atomic<uint64_t> m_received{0};
    uint64_t m_done = 0;
};

void LentLine(benchmark::State& state, Holder holder, Direction direction) {
    ModemRig modem;
    LoopbackListener peer;
    CallRig rig(modem, peer);
    if (!rig.connected) {
        state.SkipWithError("the call did not connect");
        return;
    }
    std::optional<VirtualPcRig> pcChild;
    std::optional<ParentPort> parent;
    if (holder == Holder::VirtualPc) {
        pcChild.emplace(rig, modem);
    } else if (holder == Holder::Parent) {
        parent.emplace(*rig.machine);
    }
    const bool toHolder = direction == Direction::TcpToHolder;
    const std::string count = std::to_string(ChunkBytes);
    // A child says when it holds the line ("R"), so no byte reaches the parent.
    const std::string command =
        toHolder ? "/Cprintf R; head -c " + count + " >/dev/null" : "/Chead -c " + count + " /dev/zero";
    const std::string tail = (toHolder ? "sink " : "source ") + count;
    const std::vector<uint8_t> chunk(toHolder ? ChunkBytes : 0, 0x5A);
    for (auto _ : state) {
        size_t got = 0;
        std::thread far([&] {
            if (!toHolder) {
                got = readCount(peer.fd(), ChunkBytes);
                return;
            }
            if (holder == Holder::Parent || readCount(peer.fd(), 1) == 1) {
                writeAll(peer.fd(), chunk.data(), chunk.size());
            }
            if (holder == Holder::VirtualPc) {
                (void)readCount(peer.fd(), 1);  // "D": it counted them all
            }
        });
        bool ok = true;
        switch (holder) {
            case Holder::Command:
                ok = rig.run(command);
                break;
            case Holder::VirtualPc:
                ok = pcChild->run(tail);
                break;
            case Holder::Parent:
                if (toHolder) {
                    parent->receive(ChunkBytes);
                } else {
                    parent->send(ChunkBytes);
                }
                break;
        }
        far.join();
        if (!ok) {
            state.SkipWithError("the child failed");
        } else if (!toHolder && got != ChunkBytes) {
            state.SkipWithError("bytes did not arrive");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ChunkBytes));
}

#define LENT_LINE(name, holder, direction)                                       \
    BENCHMARK_CAPTURE(LentLine, name, Holder::holder, Direction::direction)      \
        ->Unit(benchmark::kMillisecond)                                          \
        ->UseRealTime()                                                          \
        ->MinTime(2.0)

LENT_LINE(TcpToChild, Command, TcpToHolder);
LENT_LINE(ChildToTcp, Command, HolderToTcp);
LENT_LINE(TcpToVirtualPcChild, VirtualPc, TcpToHolder);
LENT_LINE(VirtualPcChildToTcp, VirtualPc, HolderToTcp);
LENT_LINE(TcpToParentHandler, Parent, TcpToHolder);
LENT_LINE(ParentSenderToTcp, Parent, HolderToTcp);

}  // namespace
