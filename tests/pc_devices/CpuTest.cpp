#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "pc/Cpu.h"
#include "tests/support/Eventually.h"

using namespace std::chrono_literals;

namespace {

using kavro::test::eventually;

constexpr int Irq = 4;
constexpr uint8_t Vector = 0x0C;

struct Fixture : testing::Test {
    pc::Cpu cpu;
    std::atomic<int> calls{0};
    void installCountingHandler(bool sendEoi) {
        cpu.setVector(Vector, [this, sendEoi](pc::Registers&) {
            ++calls;
            cpu.pic().lower(Irq);
            if (sendEoi) {
                cpu.pic().out8(0x20, 0x20);
            }
        });
    }
    void unmask() { cpu.pic().out8(0x21, static_cast<uint8_t>(cpu.pic().in8(0x21) & ~(1u << Irq))); }
};

TEST_F(Fixture, MaskedIrqIsHeldUntilUnmasked) {
    installCountingHandler(true);
    cpu.pic().out8(0x21, 0xFF);
    cpu.pic().raise(Irq);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls, 0);
    unmask();
    EXPECT_TRUE(eventually([&] { return calls == 1; }));
}

TEST_F(Fixture, DisabledInterruptsDeferDelivery) {
    installCountingHandler(true);
    unmask();
    cpu.disableInterrupts();
    cpu.pic().raise(Irq);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls, 0);
    cpu.enableInterrupts();
    EXPECT_TRUE(eventually([&] { return calls == 1; }));
}

TEST_F(Fixture, NoFurtherDeliveryWithoutEoi) {
    installCountingHandler(false);
    unmask();
    cpu.pic().raise(Irq);
    ASSERT_TRUE(eventually([&] { return calls == 1; }));
    cpu.pic().raise(Irq);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls, 1);
    cpu.pic().out8(0x20, 0x20);  // the EOI releases the pending line
    EXPECT_TRUE(eventually([&] { return calls == 2; }));
}

TEST_F(Fixture, LineStillActiveAfterEoiIsDeliveredAgain) {
    std::atomic<int> remaining{3};
    cpu.setVector(Vector, [&](pc::Registers&) {
        ++calls;
        if (--remaining == 0) {
            cpu.pic().lower(Irq);
        }
        cpu.pic().out8(0x20, 0x20);
    });
    unmask();
    cpu.pic().raise(Irq);
    EXPECT_TRUE(eventually([&] { return calls == 3; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(calls, 3);
}

TEST_F(Fixture, HandlerIsNeverReentered) {
    std::atomic<int> inside{0}, maxInside{0};
    cpu.setVector(Vector, [&](pc::Registers&) {
        const int now = ++inside;
        maxInside = std::max(maxInside.load(), now);
        std::this_thread::sleep_for(1ms);
        ++calls;
        cpu.pic().lower(Irq);
        --inside;
        cpu.pic().out8(0x20, 0x20);
    });
    unmask();
    std::thread raiser([&] {
        for (int i = 0; i < 50; ++i) {
            cpu.pic().raise(Irq);
            std::this_thread::sleep_for(200us);
        }
    });
    raiser.join();
    EXPECT_TRUE(eventually([&] { return inside == 0 && calls > 0; }));
    EXPECT_EQ(maxInside, 1);
}

// While the program's thread waits for events, a request wakes it (through
// the observer) and its handler runs on that thread when the wait ends.
struct IdleFixture : Fixture {
    IdleFixture() {
        cpu.setInterruptObserver([this] {
            {
                std::lock_guard lock(mutex);
                woken = true;
            }
            wake.notify_one();
        });
    }
    // Plays the program's idle wait: programWaits, a wait for the
    // observer's call (bounded), programWoke.
    bool idleUntilWoken(const std::function<void()>& duringWait) {
        cpu.programWaits();
        duringWait();
        bool called = false;
        {
            std::unique_lock lock(mutex);
            called = wake.wait_for(lock, 2s, [this] { return woken; });
            woken = false;
        }
        cpu.programWoke();
        return called;
    }
    // A handler that counts its calls and notes the thread it ran on; the
    // line stays active after the EOI until the last of `deliveries`.
    void installRecordingHandler(int deliveries = 1) {
        remaining = deliveries;
        cpu.setVector(Vector, [this](pc::Registers&) {
            ++calls;
            handlerThread = std::this_thread::get_id();
            if (--remaining == 0) {
                cpu.pic().lower(Irq);
            }
            cpu.pic().out8(0x20, 0x20);
        });
    }
    std::mutex mutex;
    std::condition_variable wake;
    bool woken = false;
    std::atomic<int> remaining{0};
    std::atomic<std::thread::id> handlerThread{};
};

// Where a hardware interrupt's handler runs, by what the program and the
// delivery thread are doing when it is requested: an idle program (waiting
// for events) runs it itself as its wait ends, every delivery of a line
// still active after the EOI included; with interrupts disabled, or with
// the delivery thread already in a handler, or with the program running,
// it goes to the delivery thread.
TEST_F(IdleFixture, WhereARequestsHandlerRuns) {
    struct Case {
        const char* name;
        bool idle;
        bool interruptsDisabled;
        bool deliveryThreadBusy;  // in a handler of a lower line when the request comes
        int deliveries;           // the line stays active after the EOI this often
        bool onProgramThread;
    };
    const Case cases[] = {
        {"idle, one request", true, false, false, 1, true},
        {"idle, line still active after two EOIs", true, false, false, 3, true},
        {"idle, interrupts disabled", true, true, false, 1, false},
        {"idle, delivery thread in a handler", true, false, true, 1, false},
        {"running", false, false, false, 1, false},
    };
    constexpr int BusyIrq = 5;  // below IRQ 4, so IRQ 4 may interrupt its handler
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls = 0;
        handlerThread = std::thread::id{};
        {
            // A wake-up left from the case before (the observer runs after
            // every handler of the delivery thread) would end the wait early.
            std::lock_guard lock(mutex);
            woken = false;
        }
        installRecordingHandler(c.deliveries);
        std::atomic<bool> busyEntered{false}, busyRelease{false};
        cpu.setVector(0x08 + BusyIrq, [&](pc::Registers&) {
            busyEntered = true;
            while (!busyRelease) {
                std::this_thread::sleep_for(1ms);
            }
            cpu.pic().lower(BusyIrq);
            cpu.pic().out8(0x20, 0x20);
        });
        cpu.pic().out8(0x21, static_cast<uint8_t>(cpu.pic().in8(0x21) & ~((1u << Irq) | (1u << BusyIrq))));
        if (c.deliveryThreadBusy) {
            cpu.pic().raise(BusyIrq);
            ASSERT_TRUE(eventually([&] { return busyEntered.load(); }));
        }
        if (c.interruptsDisabled) {
            cpu.disableInterrupts();
        }
        if (c.idle) {
            std::thread device;
            ASSERT_TRUE(idleUntilWoken([&] { device = std::thread([&] { cpu.pic().raise(Irq); }); }));
            device.join();
            // Run on the program's thread, every delivery is over by the
            // time the wait is; otherwise none has run yet.
            EXPECT_EQ(calls, c.onProgramThread ? c.deliveries : 0);
        } else {
            cpu.pic().raise(Irq);
        }
        busyRelease = true;
        if (c.interruptsDisabled) {
            std::this_thread::sleep_for(20ms);
            EXPECT_EQ(calls, 0) << "ran while interrupts were disabled";
            cpu.enableInterrupts();
        }
        ASSERT_TRUE(eventually([&] { return calls == c.deliveries; }));
        EXPECT_EQ(handlerThread.load() == std::this_thread::get_id(), c.onProgramThread);
        ASSERT_TRUE(eventually([&] { return cpu.pic().in8(0x20) == 0; })) << "lines left raised";
        cpu.setVector(0x08 + BusyIrq, {});
    }
}

TEST(CpuLines, ActiveLineWithoutHandlerNeitherSpinsNorBlocksShutdown) {
    auto cpu = std::make_unique<pc::Cpu>();
    cpu->pic().out8(0x21, 0x00);
    cpu->pic().raise(Irq);  // no vector installed, line never lowered
    std::this_thread::sleep_for(20ms);
    std::atomic<int> calls{0};
    cpu->setVector(Vector, [&](pc::Registers&) {
        ++calls;
        cpu->pic().lower(Irq);
        cpu->pic().out8(0x20, 0x20);
    });
    EXPECT_TRUE(eventually([&] { return calls == 1; }));  // the handler still gets the line
    cpu.reset();                                         // and the destructor returns
}

TEST(CpuVectors, RestoringThePreviousVectorWorks) {
    pc::Cpu cpu;
    int which = 0;
    cpu.setVector(0x05, [&](pc::Registers&) { which = 1; });
    pc::InterruptHandler saved = cpu.getVector(0x05);
    cpu.setVector(0x05, [&](pc::Registers&) { which = 2; });
    pc::Registers regs;
    ASSERT_TRUE(cpu.softwareInterrupt(0x05, regs));
    EXPECT_EQ(which, 2);
    cpu.setVector(0x05, saved);
    ASSERT_TRUE(cpu.softwareInterrupt(0x05, regs));
    EXPECT_EQ(which, 1);
    EXPECT_FALSE(cpu.softwareInterrupt(0x10, regs));
}

TEST(CpuVectors, SoftwareInterruptPassesRegisters) {
    pc::Cpu cpu;
    cpu.setVector(0x24, [](pc::Registers& r) { r.setAl(static_cast<uint8_t>(r.di == 2 ? 1 : 3)); });
    pc::Registers regs;
    regs.di = 2;
    ASSERT_TRUE(cpu.softwareInterrupt(0x24, regs));
    EXPECT_EQ(regs.al(), 1);
}

}  // namespace

namespace {

TEST(FarRoutines, ACallReachesTheRoutineAtItsAddressOnlyWhileRegistered) {
    pc::Cpu cpu;
    int first = 0;
    int second = 0;
    const pc::FarPointer a = cpu.registerFarRoutine([&] { ++first; });
    const pc::FarPointer b = cpu.registerFarRoutine([&] { ++second; });
    ASSERT_FALSE(a == b);
    EXPECT_FALSE(a.isNull());

    EXPECT_TRUE(cpu.farCall(b));
    EXPECT_TRUE(cpu.farCall(b));
    EXPECT_TRUE(cpu.farCall(a));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);

    cpu.unregisterFarRoutine(b);
    EXPECT_FALSE(cpu.farCall(b));
    EXPECT_FALSE(cpu.farCall(pc::FarPointer{}));
    EXPECT_EQ(second, 2);
    // A routine registered later never takes a freed address.
    const pc::FarPointer c = cpu.registerFarRoutine([] {});
    EXPECT_FALSE(c == b);
}

TEST(FarRoutines, ARoutineMayRegisterAnotherWhileItRuns) {
    pc::Cpu cpu;
    pc::FarPointer inner;
    const pc::FarPointer outer =
        cpu.registerFarRoutine([&] { inner = cpu.registerFarRoutine([] {}); });
    EXPECT_TRUE(cpu.farCall(outer));
    EXPECT_TRUE(cpu.farCall(inner));
}

TEST(FarPointerTest, LinearAddressIsSegmentTimesSixteenPlusOffset) {
    EXPECT_EQ((pc::FarPointer{0x0010, 0x1234}.linear()), 0x12350u);
    EXPECT_EQ((pc::FarPointer{0xFFFF, 0xFFFF}.linear()), 0x10FFEFu);
    const pc::Registers regs{.dx = 0x0042, .ds = 0x2000};
    EXPECT_EQ(regs.dsDx(), (pc::FarPointer{0x0042, 0x2000}));
}

}  // namespace
