// The window in this process, on an Xvfb server the test starts: what an
// idle program costs is what the window is handed. Key polls that see
// nothing new present nothing; one changed byte of video memory (a cursor
// blink) presents one frame of one row, which the server's window then
// shows; the text cursor's own blink presents the cursor's text row and
// nothing else.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pc/Machine.h"
#include "pc/PlatformConfig.h"
#include "pc/host/SdlHost.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/XServer.h"

// Last: Xlib's macros (None, Bool) would clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// SDL's X11 start-up in this process opens D-Bus, whose library keeps a
// buffer the leak checker would report at exit; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace {

using kavro::test::ChildProcess;
using kavro::test::runShell;

class IdleWindow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(runShell("command -v Xvfb").exitCode, 0) << "Xvfb is a test dependency";
        std::string error;
        m_xvfb = kavro::test::XServer::start(error);
        ASSERT_TRUE(m_xvfb) << "Xvfb did not start: " << error;
        ASSERT_EQ(::setenv("DISPLAY", m_xvfb->display().c_str(), 1), 0);
        pc::PlatformConfig config;
        config.sound = false;
        config.scale = 1;
        std::string problem;
        auto host = pc::SdlHost::create(config, problem, [](const std::string&) {});
        ASSERT_TRUE(host) << problem;
        m_window = host.get();
        m_machine = pc::Machine::create(config, std::move(host));
        ASSERT_TRUE(m_machine);
    }

    // Key polls until the window has presented `frames` more frames, or
    // `limit` polls (each an idle sleep of at most a tick) have passed.
    void pollUntilPresented(uint64_t frames, int limit) {
        const uint64_t until = m_window->framesPresented() + frames;
        for (int i = 0; i < limit && m_window->framesPresented() < until; ++i) (void)m_machine->pollKey();
    }

    std::unique_ptr<kavro::test::XServer> m_xvfb;
    pc::SdlHost* m_window = nullptr;
    std::unique_ptr<pc::Machine> m_machine;
};

TEST_F(IdleWindow, PresentsOnlyWhenVideoMemoryChanges) {
    pc::Machine& machine = *m_machine;
    pc::SdlHost& window = *m_window;
    machine.setVideoMode(pc::VideoMode::Graphics640x480);
    machine.vga().plane(0)[100] = 0xFF;
    // The first frames: the mode, the window shown and exposed.
    for (int i = 0; i < 20; ++i) (void)machine.pollKey();
    const uint64_t settled = window.framesPresented();
    ASSERT_GT(settled, 0u);

    const int IdlePolls = 30;
    for (int i = 0; i < IdlePolls; ++i) (void)machine.pollKey();
    EXPECT_EQ(window.framesPresented(), settled) << "frames presented while nothing changed";

    // A write of the byte already there changes nothing on the screen.
    machine.vga().plane(0)[100] = 0xFF;
    for (int i = 0; i < IdlePolls; ++i) (void)machine.pollKey();
    EXPECT_EQ(window.framesPresented(), settled) << "a frame for a byte written with its own value";

    for (const uint8_t blink : {0x00, 0xFF, 0x00}) {
        const uint64_t before = window.framesPresented();
        const uint64_t rowsBefore = window.rowsPresented();
        machine.vga().plane(1)[8000] = blink ? 0x0F : 0xF0;  // row 100
        for (int i = 0; i < IdlePolls; ++i) (void)machine.pollKey();
        EXPECT_EQ(window.framesPresented(), before + 1) << "one frame for one change";
        EXPECT_EQ(window.rowsPresented(), rowsBefore + 1) << "one changed row, presented once";
    }
}

// The text cursor blinks by itself: over a span with nothing else going
// on, every frame presented is a blink, and it carries the cursor's text
// row (16 pixel rows) and nothing else.
TEST_F(IdleWindow, TextCursorBlinkPresentsOnlyTheCursorRow) {
    pc::Machine& machine = *m_machine;
    pc::SdlHost& window = *m_window;
    machine.setVideoMode(pc::VideoMode::Text80x25);
    machine.vga().textCells()[5 * 80] = 0x0741;  // an 'A' above the cursor
    machine.vga().setTextCursor(12, 40, true);
    for (int i = 0; i < 20; ++i) (void)machine.pollKey();
    pollUntilPresented(1, 100);  // a blink after the window settled: a clean start
    const uint64_t frames = window.framesPresented();
    const uint64_t rows = window.rowsPresented();

    const uint64_t Blinks = 4;
    pollUntilPresented(Blinks, 200);
    ASSERT_EQ(window.framesPresented(), frames + Blinks) << "the cursor stopped blinking";
    EXPECT_EQ(window.rowsPresented(), rows + Blinks * 16) << "a blink presented more than the cursor's row";
}

// The window named `title` among the children of `parent`, at any depth.
Window findWindow(Display* display, Window parent, const char* title) {
    char* name = nullptr;
    if (XFetchName(display, parent, &name) != 0 && name != nullptr) {
        const bool found = std::string(name) == title;
        XFree(name);
        if (found) {
            return parent;
        }
    }
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) {
        return 0;
    }
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        found = findWindow(display, children[i], title);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// A row changed after the window settled is presented by itself, and the X
// server's copy of the window then shows it as drawn: blue, red and white
// eight-pixel runs in picture row 100 (the window is at scale 1), the rows
// around it black as before.
TEST_F(IdleWindow, ChangedRowsReachTheWindowAsDrawn) {
    pc::Machine& machine = *m_machine;
    machine.setVideoMode(pc::VideoMode::Graphics640x480);
    for (int i = 0; i < 20; ++i) (void)machine.pollKey();
    const uint64_t settled = m_window->framesPresented();
    const uint64_t rowsBefore = m_window->rowsPresented();
    uint8_t* row100[4];
    machine.vga().markRows(100, 1);
    for (int p = 0; p < 4; ++p) row100[p] = machine.vga().rowForMarkedWrites(p, 100);
    row100[0][10] = 0xFF;  // colour 1 at x 80..87
    row100[2][11] = 0xFF;  // colour 4 at x 88..95
    for (int p = 0; p < 4; ++p) row100[p][12] = 0xFF;  // colour 15 at x 96..103
    pollUntilPresented(1, 100);
    ASSERT_EQ(m_window->framesPresented(), settled + 1);
    ASSERT_EQ(m_window->rowsPresented(), rowsBefore + 1);

    Display* display = XOpenDisplay(m_xvfb->display().c_str());
    ASSERT_NE(display, nullptr);
    const Window window = findWindow(display, DefaultRootWindow(display), "KavroTerm");
    ASSERT_NE(window, 0u);
    struct Expect {
        int x, y;
        unsigned long rgb;
    };
    const Expect expects[] = {{84, 100, 0x0000AA}, {92, 100, 0xAA0000}, {100, 100, 0xFFFFFF},
                              {76, 100, 0x000000}, {108, 100, 0x000000}, {92, 99, 0x000000},
                              {92, 101, 0x000000}};
    // The program does not wait for the server to take the rows, so the
    // server may still have them queued when asked: ask until it shows them.
    std::vector<unsigned long> seen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        seen.clear();
        XImage* image = XGetImage(display, window, 0, 99, 640, 3, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        for (const Expect& e : expects) seen.push_back(XGetPixel(image, e.x, e.y - 99) & 0xFFFFFF);
        XDestroyImage(image);
        bool all = true;
        for (size_t i = 0; i < seen.size(); ++i) all = all && seen[i] == expects[i].rgb;
        if (all) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], expects[i].rgb) << "pixel (" << expects[i].x << ", " << expects[i].y << ")";
    }
    XCloseDisplay(display);
}

// A wake from another thread (a received byte's interrupt) ends a wait
// that would otherwise last an hour.
TEST_F(IdleWindow, WakeFromAnotherThreadEndsTheWait) {
    for (int round = 0; round < 3; ++round) {
        std::atomic<bool> waiting{false};
        std::thread waker([&] {
            while (!waiting.load()) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            m_machine->wake();
        });
        waiting = true;
        const auto start = std::chrono::steady_clock::now();
        m_window->waitForEvents(std::chrono::hours(1));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1)) << "round " << round;
        waker.join();
        (void)m_machine->pollKey();
    }
}

}  // namespace
