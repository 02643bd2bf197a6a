/*
 * Runs the machine on a headless host and checks what a program sees of it: video memory, clock,
 * key polls, interrupts, arguments, scripted input and printer. Machine tests drive the object
 * from headlessMachine directly, while most Program tests go through runInProcess, where
 * runProgram supplies the Machine to a lambda and returns the exit code. Idle waits are measured
 * as elapsed time on the virtual clock, or against real time when another thread has to interrupt
 * them. Idle tests make one poll first, since activity left from start-up would otherwise cut the
 * measured wait short.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

#include "pc/Machine.h"
#include "pc/PlatformConfig.h"
#include "pc/Printer.h"
#include "pc/Program.h"
#include "pc/ScreenCapture.h"
#include "pc/host/HeadlessHost.h"
#include "tests/support/ProgramRun.h"

namespace pc {
namespace {

using namespace std::chrono_literals;
using kavro::test::TempDir;

// EXPECT_TRUE rather than ASSERT_TRUE, because a fatal assertion returns without a value and so
// does not compile in a function that returns one.
std::unique_ptr<Machine> headlessMachine(PlatformConfig config = {}) {
    auto machine = Machine::create(config, HeadlessHost::create());
    EXPECT_TRUE(machine);
    return machine;
}

// Runs `program` through runProgram as a real main() would, headless, with
// the program directory in `dir` and the given extra arguments.
int runInProcess(const TempDir& dir, std::vector<std::string> extra, const ProgramMain& program) {
    std::vector<std::string> args{"pctest", "--pc-headless", "--pc-program-dir",
                                  dir.path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    // The pointers lead into the strings of args, so args must be complete by now: a later
    // insertion could move the strings and leave argv dangling.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // By C convention argv ends with a null pointer that argc does not count, which is why the
    // count below comes from args.
    argv.push_back(nullptr);
    return runProgram(static_cast<int>(args.size()), argv.data(), "PCTEST", program);
}

TEST(Machine, ModeSwitchesClearMemoryAndResetTheCursor) {
    auto machine = headlessMachine();
    Vga& vga = machine->vga();
    machine->setVideoMode(VideoMode::Graphics640x480);
    vga.plane(0)[0] = 0xFF;
    vga.plane(3)[PlaneBytes - 1] = 0x55;  // off-screen memory too
    machine->setVideoMode(VideoMode::Text80x25);
    EXPECT_EQ(vga.mode(), VideoMode::Text80x25);
    EXPECT_EQ(vga.textCursorRow(), 0);
    EXPECT_EQ(vga.textCursorCol(), 0);
    // Cell 81 is row 1, column 1, as a row has 80 cells. The high byte is the attribute and the
    // low byte the character.
    vga.textCells()[81] = 0x1F00 | 'K';
    // Moved away from the origin so that the last check can tell a reset cursor from one that was
    // left alone.
    vga.setTextCursor(5, 7, true);

    auto frame = std::make_unique<IndexedFrame>();
    vga.render(*frame, false);
    // The 25 text rows of 16 pixels fill 400 of the 480 picture rows, which leaves 40 above them,
    // so row 1 starts at 40 + 16 = 56.
    EXPECT_EQ(readText(*frame, 40 + 16, 1, 1), "K");  // text row 1 is drawn at pixel row 56

    machine->setVideoMode(VideoMode::Graphics640x480);
    EXPECT_EQ(vga.plane(0)[0], 0);
    EXPECT_EQ(vga.plane(3)[PlaneBytes - 1], 0);
    machine->setVideoMode(VideoMode::Text80x25);
    // A cleared text cell is not zero but a space (0x20) with attribute 0x07, light grey on black.
    EXPECT_EQ(vga.textCells()[81], 0x0720);
    EXPECT_EQ(vga.textCursorRow(), 0);
}

TEST(Machine, VirtualClockTicksAcrossMidnight) {
    PlatformConfig config;
    config.clockMode = Clock::Mode::Virtual;
    config.startDate = DosDate{2026, 12, 31, 0};
    config.startTime = DosTime{23, 59, 58, 0};
    auto machine = headlessMachine(config);
    Clock& clock = machine->clock();
    // The count runs from midnight, and 23:59:58 is two seconds short of a day. The tolerance of
    // one tick covers the fraction that a whole count cannot hold.
    EXPECT_NEAR(clock.biosTicks(), (86400 - 2) * TicksPerSecond, 1.0);
    EXPECT_EQ(clock.date().day, 31);

    // Two of the three seconds reach midnight and one goes past it, so the tick count starts over
    // and the date moves on through month and year.
    machine->sleepFor(3s);  // virtual: takes no real time
    EXPECT_NEAR(clock.biosTicks(), 1 * TicksPerSecond, 1.0);
    const DosDate date = clock.date();
    EXPECT_EQ(date.year, 2027);
    EXPECT_EQ(date.month, 1);
    EXPECT_EQ(date.day, 1);
    EXPECT_EQ(date.weekday, 5);  // a Friday
    EXPECT_EQ(clock.time().hour, 0);
    EXPECT_EQ(clock.time().second, 1);
}

// With the virtual clock an idle key poll advances time by the sleep it
// saves, so the idle rule is visible without measuring real time.
TEST(Machine, KeyPollSleepsOnlyWhenNothingHappened) {
    PlatformConfig config;
    config.clockMode = Clock::Mode::Virtual;
    auto machine = headlessMachine(config);
    Clock& clock = machine->clock();
    // Gives whether a key was waiting and how much virtual time the poll took; zero time means
    // that it did not sleep.
    auto polled = [&] {
        const auto before = clock.elapsed();
        const auto key = machine->pollKey();
        return std::pair{key.has_value(), clock.elapsed() - before};
    };
    (void)polled();  // settles what counts as seen
    EXPECT_EQ(polled(), std::pair(false, Clock::Duration(10ms)));

    machine->ports().out8(0x61, 0x00);
    EXPECT_EQ(polled(), std::pair(false, Clock::Duration(0))) << "a port write is activity";
    // Activity spares one poll its sleep; with nothing new since, the next one sleeps its 10 ms
    // again.
    EXPECT_EQ(polled(), std::pair(false, Clock::Duration(10ms)));

    // Joined at once, so the wake has surely happened before the poll and the result does not
    // depend on thread timing.
    std::thread([&] { machine->wake(); }).join();
    EXPECT_EQ(polled(), std::pair(false, Clock::Duration(0)))
        << "a wake (interrupt, device) is activity";

    // pollKey only reports the key and leaves it queued, which is why readKey below still gets the
    // same entry.
    ASSERT_TRUE(machine->keyboard().push(KeyEntry{'a', 0x1E}));
    EXPECT_EQ(polled(), std::pair(true, Clock::Duration(0)));
    EXPECT_EQ(machine->readKey(), (KeyEntry{'a', 0x1E}));
}

TEST(Machine, HardwareInterruptWakesAReadKeyWait) {
    auto machine = headlessMachine();
    std::atomic<bool> handled{false};
    machine->cpu().setVector(0x0C, [&](Registers&) {
        (void)machine->keyboard().push(KeyEntry{'z', 0x2C});
        handled = true;
        machine->cpu().pic().lower(4);  // the device has been serviced
        // Command 0x20 on port 0x20 is the end of interrupt; without it the controller holds back
        // further interrupts of the same or lower priority.
        machine->ports().out8(0x20, 0x20);
    });
    machine->ports().out8(0x21, 0x00);  // unmask everything
    std::thread raiser([&] {
        // Gives the main thread time to be inside readKey before the line goes up.
        std::this_thread::sleep_for(20ms);
        machine->cpu().pic().raise(4);
    });
    EXPECT_EQ(machine->readKey(), (KeyEntry{'z', 0x2C}));
    raiser.join();
    EXPECT_TRUE(handled);
}

// The program's word that nothing changes for some ticks lets an idle poll
// sleep until the count reads the tick it named, on the host clock.
TEST(Machine, QuietTicksLetAnIdlePollSleepToTheNamedTick) {
    auto machine = headlessMachine();
    Clock& clock = machine->clock();
    (void)machine->pollKey();  // settles what counts as seen
    for (const uint32_t ticks : {2u, 5u}) {
        // The named tick is counted from this reading, so the same value goes to quietFor and into
        // the check below.
        const uint32_t seen = clock.biosTicks();
        machine->quietFor(seen, ticks);
        EXPECT_FALSE(machine->pollKey());
        const uint32_t now = clock.biosTicks();
        // Adding a day before subtracting keeps the difference right across midnight: from the
        // day's last tick to tick 1 it gives 2. Only the lower bound is checked, as a busy host
        // may wake the thread late.
        EXPECT_GE((now + TicksPerDay - seen) % TicksPerDay, ticks) << "woke before the named tick";
    }
}

// Named none, the program has work waiting: an idle poll does not wait at
// all (on a virtual clock, it moves no time on, where a wait would), and
// the word holds for that one poll.
TEST(Machine, NoQuietTicksMeansNoIdleWait) {
    PlatformConfig config;
    config.clockMode = Clock::Mode::Virtual;
    auto machine = headlessMachine(config);
    Clock& clock = machine->clock();
    (void)machine->pollKey();  // settles what counts as seen
    const auto before = clock.elapsed();
    machine->quietFor(clock.biosTicks(), 0);
    EXPECT_FALSE(machine->pollKey());
    EXPECT_EQ(clock.elapsed(), before);
    // The zero was used up by the poll before, so this one falls back to the ordinary idle sleep.
    EXPECT_FALSE(machine->pollKey());
    EXPECT_GT(clock.elapsed(), before) << "the next idle poll waits again";
}

// Keys, received bytes (their wake) and interrupts end a quiet sleep at
// once: the poll named a minute, and each of these comes after 50 ms.
TEST(Machine, ActivityEndsAQuietSleepAtOnce) {
    // The action runs on a second thread while the poll sleeps; key says whether that poll should
    // then report one.
    struct Case {
        const char* name;
        std::function<void(Machine&)> happen;
        bool key;
    };
    const Case cases[] = {
        {"key",
         [](Machine& m) {
             (void)m.keyboard().push(KeyEntry{'k', 0x25});
             // The wake follows the push, so a poll that it ends finds the key already queued.
             m.wake();
         },
         true},
        {"received byte's wake", [](Machine& m) { m.wake(); }, false},
        {"interrupt", [](Machine& m) { m.cpu().pic().raise(4); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto machine = headlessMachine();
        machine->cpu().setVector(0x0C, [&](Registers&) {
            machine->cpu().pic().lower(4);
            machine->ports().out8(0x20, 0x20);
        });
        machine->ports().out8(0x21, 0x00);
        (void)machine->pollKey();
        std::thread other([&] {
            std::this_thread::sleep_for(50ms);
            c.happen(*machine);
        });
        const auto start = std::chrono::steady_clock::now();
        machine->quietFor(machine->clock().biosTicks(), 1092);  // a minute of ticks
        std::optional<KeyEntry> key = machine->pollKey();
        const auto took = std::chrono::steady_clock::now() - start;
        // The thread uses the machine and the case, so it must finish before either goes out of
        // scope; destroying a thread not yet joined would also end the process.
        other.join();
        EXPECT_EQ(key.has_value(), c.key);
        // An idle sleep lasts a second at the most (so an end request is
        // seen); well below that, the activity ended it.
        EXPECT_LT(took, 800ms) << "the sleep ran on towards the named tick";
    }
}

TEST(Program, CommandTailHoldsOnlyTheProgramsArguments) {
    TempDir dir;
    std::string tail;
    // The platform option and its value sit between two program arguments, to show that both are
    // taken out and the rest is joined by a single space. The lambda's 4 comes back as the exit
    // code.
    const int code = runInProcess(dir, {"/W", "--pc-set", "sound.enabled=no", "extra"},
                                  [&](Machine&, const std::string& t) {
                                      tail = t;
                                      return 4;
                                  });
    EXPECT_EQ(code, 4);
    EXPECT_EQ(tail, "/W extra");
}

TEST(Program, TerminateUnwindsToRunProgram) {
    TempDir dir;
    bool after = false;
    const int code = runInProcess(dir, {}, [&](Machine& machine, const std::string&) {
        // Leaves the lambda from inside the call: the code is 7 and not the 0 below, and the flag
        // stays false.
        machine.terminate(7);
        after = true;
        return 0;
    });
    EXPECT_EQ(code, 7);
    EXPECT_FALSE(after);
}

TEST(Program, DoesNotStartOnBadOptionsOrSettings) {
    TempDir dir;
    dir.write("bad.ini", "[window]\nscale = 2\n[memory]\nxms = perhaps\n");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--pc-config", (dir / "bad.ini").string()},
         (dir / "bad.ini").string() + ":4: memory.xms: must be yes or no"},
        {{"--pc-set", "mouse.installed=sometimes"},
         "command line: --pc-set mouse.installed: must be yes or no"},
        {{"--pc-config", (dir / "missing.ini").string()},
         (dir / "missing.ini").string() + ": no such file"},
        {{"--pc-frobnicate"}, "unknown platform option --pc-frobnicate (see --pc-help)"},
        {{"--pc-set"}, "--pc-set needs a value"},
        {{"--pc-script", (dir / "none.script").string()},
         (dir / "none.script").string() + ":0: cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        bool started = false;
        // Capture has to start before the run and is collected right after it, so the text holds
        // this case's output alone.
        testing::internal::CaptureStderr();
        const int code = runInProcess(dir, c.args, [&](Machine&, const std::string&) {
            started = true;
            return 0;
        });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 2);
        EXPECT_FALSE(started);
        // Compared whole, so a second message or a repeated one fails too.
        EXPECT_EQ(err, "pctest: " + c.message + "\n");
    }
}

TEST(Program, ScriptDrivesKeysMouseAndPrintScreenOnTheProgramsThread) {
    TempDir dir;
    // Both clicks lie inside the ranges set below, while the move to 639, 479 lies outside them
    // and has to be clamped. The 'q' is typed last, so by the time it is read the earlier input
    // has taken effect.
    dir.write("t.script",
              "mouse click left 100 200\n"
              "mouse click left 150 210\n"
              "mouse move 639 479\n"
              "key Ins PrtSc\n"
              "type \"q\"\n"
              "exit 0 timeout 20s\n");
    // Results are copied here because the Machine is reachable only inside the lambda, while the
    // checks run after runProgram has returned.
    struct Seen {
        MousePressData press;
        MouseState state;
        uint8_t flags = 0;
        int printScreens = 0;
        // Starts true and is only ever cleared, so it would also hold if the handler had not run;
        // the call count rules that out.
        bool handlerOnProgramThread = true;
        int handlerCalls = 0;
    } seen;
    const int code = runInProcess(
        dir, {"--pc-script", (dir / "t.script").string(), "--pc-set", "clock.mode=virtual"},
        [&](Machine& machine, const std::string&) {
            const auto programThread = std::this_thread::get_id();
            machine.mouse().reset();
            machine.mouse().setHorizontalRange(0, 300);
            machine.mouse().setVerticalRange(50, 400);
            machine.mouse().setEventHandler(MouseEvent::Moved, [&](uint16_t, const MouseState&) {
                ++seen.handlerCalls;
                seen.handlerOnProgramThread &= std::this_thread::get_id() == programThread;
            });
            machine.cpu().setVector(0x05, [&](Registers&) { ++seen.printScreens; });
            for (;;) {
                // readKey runs only when a poll has found a key, so the loop keeps polling instead
                // of blocking. It also removes other keys, such as Ins, that come before the 'q'.
                if (machine.pollKey() && machine.readKey().character == 'q') {
                    break;
                }
            }
            seen.press = machine.mouse().pressData(0);
            seen.state = machine.mouse().state();
            seen.flags = machine.keyboard().flags();
            return 0;
        });
    EXPECT_EQ(code, 0);
    // Presses add up until they are read, while the position is that of the last one.
    EXPECT_EQ(seen.press.count, 2);
    EXPECT_EQ(seen.press.x, 150);
    EXPECT_EQ(seen.press.y, 210);
    EXPECT_EQ(seen.state.x, 300) << "clamped to the horizontal range";
    EXPECT_EQ(seen.state.y, 400) << "clamped to the vertical range";
    EXPECT_EQ(seen.flags & KeyFlag::Insert, KeyFlag::Insert);
    EXPECT_EQ(seen.printScreens, 1);
    // The script's moves need not arrive one by one, so only a minimum is required.
    EXPECT_GE(seen.handlerCalls, 1);
    EXPECT_TRUE(seen.handlerOnProgramThread);
}

TEST(Printer, SendsLpt1ToAFilePipeOrNowhere) {
    TempDir dir;
    // Compared for equality below, so an error bit set beside these two fails the test as well.
    const uint8_t ready = PrinterStatus::NotBusy | PrinterStatus::Selected;
    {
        // The inner block destroys the printer before the next one opens the same file and before
        // the contents are read.
        Printer toFile({PrinterKind::File, "LPT1.PRN"}, dir.path());
        for (char c : std::string("AB\r\n"))
            EXPECT_EQ(toFile.print(static_cast<uint8_t>(c)), ready);
    }
    {
        Printer again({PrinterKind::File, "LPT1.PRN"}, dir.path());
        EXPECT_EQ(again.print('C'), ready);
    }
    EXPECT_EQ(dir.read("LPT1.PRN"), "AB\r\nC") << "later prints are appended";
    {
        Printer toCommand({PrinterKind::Pipe, "cat > '" + (dir / "piped.txt").string() + "'"},
                          dir.path());
        // The length is given because the text begins with a zero byte, at which a plain C string
        // would end. It shows that bytes reach the command unchanged.
        for (char c : std::string("\x00\xC9 ok", 5))
            EXPECT_EQ(toCommand.print(static_cast<uint8_t>(c)), ready);
    }  // closing waits for the command
    EXPECT_EQ(dir.read("piped.txt"), std::string("\x00\xC9 ok", 5));
    {
        // Every character finds the command either still running or gone;
        // one that finds it gone must see an error, not take the program down.
        Printer gone({PrinterKind::Pipe, "exit 0"}, dir.path());
        bool failed = false;
        // The first prints may still succeed while the shell is running, so it tries up to five
        // times, 50 ms apart. Writing to a pipe without a reader raises SIGPIPE, which by default
        // ends the process.
        for (int i = 0; i < 5 && !failed; ++i) {
            failed = (gone.print('x') & PrinterStatus::IoError) != 0;
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(failed);
    }
    // With no printer or a file that cannot be opened, construction still succeeds and the failure
    // shows in the status of each print.
    Printer none({PrinterKind::None, ""}, dir.path());
    EXPECT_NE(none.print('x') & PrinterStatus::IoError, 0);
    Printer badPath({PrinterKind::File, "/no/such/dir/lpt.prn"}, dir.path());
    EXPECT_NE(badPath.print('x') & PrinterStatus::IoError, 0);
}

}  // namespace
}  // namespace pc
