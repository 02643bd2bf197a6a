// A paced 115200 bit/s line in a headless machine, a stream longer than the
// FIFO from a cable peer: whether the program idles in its key polls (its
// waits then release the batches and take the interrupt), runs without
// waiting for events (the port's I/O thread releases them, the delivery
// thread runs the handler), or polls LSR without reading, the UART's rules
// hold: every byte reaches the handler in order and none before its due
// time; a program that leaves the bytes unread loses them to overrun.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pc/Machine.h"
#include "pc/PlatformConfig.h"
#include "pc/host/HeadlessHost.h"
#include "pc/serial/CablePeer.h"
#include "pc/serial/UartRegisterMap.h"
#include "tests/support/Eventually.h"

namespace pc::serial::test {
namespace {

using namespace pc::uart;
using namespace std::chrono_literals;
using kavro::test::eventually;
using SteadyClock = std::chrono::steady_clock;

constexpr uint16_t Com1 = 0x3F8;
constexpr uint8_t Com1Vector = 0x0C;
// 115200 bit/s, 8N1: ten bits a character.
constexpr std::chrono::nanoseconds CharacterTime{86806};
// Longer than a FIFO and than one 10 ms batch (115 characters).
constexpr size_t StreamBytes = 1500;

struct MachineOnACable {
    MachineOnACable() {
        char name[] = "/tmp/kavro-idle-batch-XXXXXX";
        EXPECT_NE(::mkdtemp(name), nullptr);
        dir = name;
        std::string error;
        peer = CablePeer::listen(dir / "peer.sock", error);
        EXPECT_TRUE(peer) << error;
        PlatformConfig config;
        (void)config.parse(
            "[com1]\nattach = cable:" + (dir / "peer.sock").string() + "\npaced = yes\n",
            dir / "kavro-pc.ini");
        config.programDirectory = dir;
        config.drives = {{'C', dir}};
        config.display = DisplayMode::Headless;
        machine = Machine::create(config, HeadlessHost::create());
        EXPECT_TRUE(machine);
    }
    ~MachineOnACable() {
        machine.reset();
        peer.reset();
        std::filesystem::remove_all(dir);
    }
    uint8_t inb(uint16_t offset) {
        return machine->ports().in8(static_cast<uint16_t>(Com1 + offset));
    }
    void outb(uint16_t offset, uint8_t value) {
        machine->ports().out8(static_cast<uint16_t>(Com1 + offset), value);
    }
    bool lineStatusHas(uint8_t bits) { return (inb(Register::LineStatus) & bits) != 0; }
    // 115200 bit/s 8N1, FIFO on at trigger level 14, DTR, RTS and OUT2,
    // IRQ 4 unmasked at the 8259.
    void programLine(uint8_t ier) {
        outb(Register::LineControl, LineControl::DivisorLatchAccess);
        outb(Register::Data, 0x01);
        outb(Register::InterruptEnable, 0x00);
        outb(Register::LineControl, 0x03);
        outb(Register::InterruptId, 0xC1);
        outb(Register::ModemControl, 0x0B);
        outb(Register::InterruptEnable, ier);
        machine->ports().out8(0x21, static_cast<uint8_t>(machine->ports().in8(0x21) & ~0x10));
    }

    std::filesystem::path dir;
    std::unique_ptr<CablePeer> peer;
    std::unique_ptr<Machine> machine;
};

struct Received {
    uint8_t byte;
    SteadyClock::time_point at;
    bool onProgramThread;
};

TEST(IdleBatches, ThePacedLinesRulesHoldWhereverItsBatchesAreReleased) {
    enum class Program : uint8_t { IdlesInKeyPolls, RunsWithoutWaiting, PollsLsrWithoutReading };
    struct Case {
        const char* name;
        Program program;
    };
    const Case cases[] = {
        {"idle in key polls", Program::IdlesInKeyPolls},
        {"running, not waiting for events", Program::RunsWithoutWaiting},
        {"polling LSR, never reading", Program::PollsLsrWithoutReading},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the rig: a handler still running on the delivery
        // thread as the rig goes down writes into live memory.
        std::mutex mutex;
        std::vector<Received> received;
        MachineOnACable rig;
        ASSERT_TRUE(rig.machine);
        const std::thread::id programThread = std::this_thread::get_id();
        const bool interrupts = c.program != Program::PollsLsrWithoutReading;
        if (interrupts) {
            rig.machine->cpu().setVector(Com1Vector, [&](Registers&) {
                while (rig.lineStatusHas(LineStatus::DataReady)) {
                    const uint8_t byte = rig.inb(Register::Data);
                    std::lock_guard lock(mutex);
                    received.push_back(
                        {byte, SteadyClock::now(), std::this_thread::get_id() == programThread});
                }
                rig.machine->ports().out8(0x20, 0x20);
            });
        }
        rig.programLine(interrupts ? InterruptEnable::ReceivedDataAvailable : 0);
        rig.peer->setLines(cable::DceLine::Cts | cable::DceLine::Dsr | cable::DceLine::Dcd);
        ASSERT_TRUE(eventually(
            [&] { return (rig.inb(Register::ModemStatus) & ModemStatus::ClearToSend) != 0; }));

        std::vector<uint8_t> stream(StreamBytes);
        for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(i * 7);
        const auto sent = SteadyClock::now();
        rig.peer->send(stream);
        auto count = [&] {
            std::lock_guard lock(mutex);
            return received.size();
        };
        bool overrun = false;
        const auto giveUp = SteadyClock::now() + 10s;
        // Until every byte has reached the handler, or (polling) until the
        // whole stream has had time to arrive, twice over.
        const auto streamTime = 2 * static_cast<int64_t>(StreamBytes) * CharacterTime;
        while (SteadyClock::now() < giveUp) {
            if (interrupts ? count() >= StreamBytes : SteadyClock::now() > sent + streamTime) {
                break;
            }
            switch (c.program) {
                case Program::IdlesInKeyPolls:
                    (void)rig.machine->pollKey();
                    break;
                case Program::RunsWithoutWaiting:
                    std::this_thread::sleep_for(1ms);
                    break;
                case Program::PollsLsrWithoutReading:
                    overrun = rig.lineStatusHas(LineStatus::OverrunError) || overrun;
                    (void)rig.machine->pollKey();
                    break;
            }
        }
        if (!interrupts) {
            EXPECT_TRUE(overrun);
            // The FIFO kept its first 16 bytes.
            for (size_t i = 0; i < 16; ++i) {
                ASSERT_TRUE(rig.lineStatusHas(LineStatus::DataReady));
                EXPECT_EQ(rig.inb(Register::Data), stream[i]);
            }
            continue;
        }
        rig.machine->cpu().setVector(Com1Vector, nullptr);
        std::lock_guard lock(mutex);
        ASSERT_EQ(received.size(), StreamBytes);
        size_t onProgramThread = 0;
        for (size_t i = 0; i < received.size(); ++i) {
            ASSERT_EQ(received[i].byte, stream[i]) << "byte " << i;
            // The first character cannot have begun before it was sent.
            ASSERT_GE(received[i].at - sent, static_cast<int64_t>(i + 1) * CharacterTime)
                << "byte " << i << " came before its time";
            onProgramThread += received[i].onProgramThread ? 1 : 0;
        }
        if (c.program == Program::IdlesInKeyPolls) {
            // Its waits release the batches and run the handler; only a
            // release that finds it between two polls goes elsewhere.
            EXPECT_GT(onProgramThread, StreamBytes / 2);
        } else {
            EXPECT_EQ(onProgramThread, 0u);
        }
    }
}

}  // namespace
}  // namespace pc::serial::test
