// The real window: the demo runs in an SDL window on an Xvfb server that the
// test starts itself; keys and mouse clicks go in through the X server
// (xdotool, XTEST) and what the window shows is captured (ImageMagick's
// import) and read back with the ROM font.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

// Xlib defines macros (None, Bool, Status) that clash with GoogleTest: last.
#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include "pc/ScreenCapture.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/XServer.h"

namespace {

using namespace std::chrono_literals;

// Sends the window the close request a window manager sends for its close
// button: a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW.
bool askWindowToClose(const std::string& display, const std::string& window) {
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(std::stoul(window));
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(x, event.xclient.window, False, NoEventMask, &event) != 0;
    XFlush(x);
    XCloseDisplay(x);
    return sent;
}
using kavro::test::ChildProcess;
using kavro::test::runShell;
using kavro::test::TempDir;

struct Capture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

std::optional<Capture> readRgbPng(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGB;
    Capture capture{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    capture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, capture.rgb.data(), 0, nullptr) == 0) {
        return std::nullopt;
    }
    return capture;
}

// The 640 x 480 picture inside a window capture scaled by `scale` and placed
// at (left, top), as palette indexes (FFh where a colour is not in the palette).
std::unique_ptr<pc::IndexedFrame> picture(const Capture& capture, int scale, int left, int top) {
    auto frame = std::make_unique<pc::IndexedFrame>();
    for (int y = 0; y < pc::ScreenHeight; ++y) {
        for (int x = 0; x < pc::ScreenWidth; ++x) {
            const int cx = left + x * scale, cy = top + y * scale;
            uint8_t index = 0xFF;
            if (cx < capture.width && cy < capture.height) {
                const size_t at = (static_cast<size_t>(cy) * static_cast<size_t>(capture.width) +
                                   static_cast<size_t>(cx)) *
                                  3;
                const pc::Rgb colour{capture.rgb[at], capture.rgb[at + 1], capture.rgb[at + 2]};
                for (size_t c = 0; c < pc::DefaultPalette.size(); ++c) {
                    if (pc::DefaultPalette[c] == colour)
                        index = static_cast<uint8_t>(c);
                }
            }
            (*frame)[static_cast<size_t>(y * pc::ScreenWidth + x)] = index;
        }
    }
    return frame;
}

// The window's run under the sanitizers: the X11, D-Bus and GL libraries keep
// a few allocations to the end, so leak checking is off for that process only
// (every other check stays on, and headless runs check leaks too).
std::pair<std::string, std::string> windowSanitizerOptions() {
    const char* current = std::getenv("ASAN_OPTIONS");
    return {"ASAN_OPTIONS", std::string(current ? current : "") + ":detect_leaks=0"};
}

class WindowSmoke : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(runShell("command -v Xvfb xdotool import").exitCode, 0)
            << "Xvfb, xdotool and ImageMagick are test dependencies (scripts/install-deps.sh "
               "--tests)";
        std::string error;
        m_xvfb = kavro::test::XServer::start(error);
        ASSERT_TRUE(m_xvfb) << "Xvfb did not start: " << error;
        m_display = m_xvfb->display();
    }

    kavro::test::RunResult x(const std::string& command) {
        return runShell("DISPLAY=" + m_display + " " + command);
    }

    // The id of the program's window once it is up; empty when none shows
    // within 20 s or the program ends first (which fails the test).
    std::string findWindow(ChildProcess& program) {
        for (const auto deadline = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
            const auto found = x("xdotool search --name '^KavroTerm$'");
            if (found.exitCode == 0)
                return found.out.substr(0, found.out.find('\n'));
            if (program.waitFor(0ms)) {
                ADD_FAILURE() << "the program ended (display " << m_display << "): " << program.err()
                              << "the X server said: " << m_xvfb->log();
                return {};
            }
        }
        return {};
    }

    // Captures the window until `check` accepts its picture.
    bool waitForPicture(const std::string& window, int scale, int left, int top,
                        const std::function<bool(const pc::IndexedFrame&)>& check,
                        std::string& seen, std::chrono::seconds patience = 20s) {
        const auto shot = m_dir / "window.png";
        for (const auto deadline = std::chrono::steady_clock::now() + patience;
             std::chrono::steady_clock::now() < deadline;) {
            if (x("import -window " + window + " png:" + shot.string()).exitCode == 0) {
                if (auto capture = readRgbPng(shot)) {
                    m_lastCapture = *capture;
                    const auto frame = picture(*capture, scale, left, top);
                    seen = pc::readText(*frame, 16, 0, 40) + " | " +
                           pc::readText(*frame, 160, 0, 40) + " | " +
                           pc::readText(*frame, 192, 0, 40);
                    if (check(*frame))
                        return true;
                }
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    TempDir m_dir;
    std::unique_ptr<kavro::test::XServer> m_xvfb;
    std::string m_display;
    Capture m_lastCapture;
};

TEST_F(WindowSmoke, DemoWindowShowsTheScreenTakesKeysAndMouseAndClosesWithAltX) {
    kavro::test::RunOptions options;
    options.arguments = {"--pc-program-dir", m_dir.path().string(), "/W"};
    options.environment = {{"DISPLAY", m_display}, windowSanitizerOptions()};
    auto demo = ChildProcess::start(kavro::test::builtProgram("pcdemo"), options);
    ASSERT_TRUE(demo);

    const std::string window = findWindow(*demo);
    ASSERT_FALSE(window.empty()) << "no window titled KavroTerm; demo said: " << demo->err();

    // On a 1280 x 1024 screen the largest whole scale that fits is 2.
    const auto geometry = x("xdotool getwindowgeometry --shell " + window);
    EXPECT_NE(geometry.out.find("WIDTH=1280"), std::string::npos) << geometry.out;
    EXPECT_NE(geometry.out.find("HEIGHT=960"), std::string::npos) << geometry.out;

    std::string seen;
    ASSERT_TRUE(waitForPicture(
        window, 2, 0, 0,
        [](const pc::IndexedFrame& f) {
            return pc::showsText(f, 16, 2, "KavroTerm platform demo") &&
                   pc::showsText(f, 224, 2, "Tail: [/W]");
        },
        seen))
        << seen;
    auto frame = picture(m_lastCapture, 2, 0, 0);
    for (int colour = 0; colour < 16; ++colour) {
        EXPECT_EQ((*frame)[static_cast<size_t>(80 * 640 + colour * 40 + 20)], colour)
            << "exact palette colour";
    }

    ASSERT_EQ(x("xdotool windowfocus --sync " + window).exitCode, 0);
    ASSERT_EQ(x("xdotool type --delay 30 'hi!'").exitCode, 0);
    ASSERT_EQ(x("xdotool key F1").exitCode, 0);
    ASSERT_EQ(x("xdotool mousemove --window " + window + " 200 400 click 1").exitCode, 0);
    EXPECT_TRUE(waitForPicture(
        window, 2, 0, 0,
        [](const pc::IndexedFrame& f) {
            return pc::showsText(f, 160, 2, "Typed: hi!") &&
                   pc::showsText(f, 128, 2, "Last key: 00 3B") &&
                   pc::showsText(f, 192, 2, "Clicks: 1 at 100,200");
        },
        seen))
        << seen;

    ASSERT_EQ(x("xdotool key alt+x").exitCode, 0);
    const auto code = demo->waitFor(20s);
    ASSERT_TRUE(code) << "the demo did not end on Alt-X";
    EXPECT_EQ(*code, 5);
}

TEST_F(WindowSmoke, ClosingTheWindowIsHandedToTheProgramAsAltX) {
    kavro::test::RunOptions options;
    options.arguments = {"--pc-program-dir", m_dir.path().string(), "--pc-set", "window.scale=1"};
    options.environment = {{"DISPLAY", m_display}, windowSanitizerOptions()};
    auto demo = ChildProcess::start(kavro::test::builtProgram("pcdemo"), options);
    ASSERT_TRUE(demo);
    const std::string window = findWindow(*demo);
    ASSERT_FALSE(window.empty()) << demo->err();
    std::string seen;
    ASSERT_TRUE(waitForPicture(
        window, 1, 0, 0,
        [](const pc::IndexedFrame& f) {
            return pc::showsText(f, 16, 2, "KavroTerm platform demo");
        },
        seen))
        << seen;
    // The close button's request (WM_DELETE_WINDOW, as a window manager
    // sends it) must reach the program as Alt-X.
    ASSERT_TRUE(askWindowToClose(m_display, window));
    const auto code = demo->waitFor(20s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 5) << demo->err();
}

// Alt-Enter twice on a server without a window manager, where SDL's full
// screen changes its own idea of the window's size but not the window: the
// window must come back as it was, its picture at scale 1 from the top left.
TEST_F(WindowSmoke, AltEnterTwiceGivesTheWindowBackAsItWas) {
    kavro::test::RunOptions options;
    options.arguments = {"--pc-program-dir", m_dir.path().string(), "--pc-set", "window.scale=1",
                         "--pc-set",         "sound.enabled=no"};
    options.environment = {{"DISPLAY", m_display}, windowSanitizerOptions()};
    auto demo = ChildProcess::start(kavro::test::builtProgram("pcdemo"), options);
    ASSERT_TRUE(demo);
    const std::string window = findWindow(*demo);
    ASSERT_FALSE(window.empty()) << demo->err();
    const auto shows = [](const pc::IndexedFrame& f) {
        return pc::showsText(f, 16, 2, "KavroTerm platform demo") &&
               pc::showsText(f, 224, 2, "Tail: []");
    };
    std::string seen;
    ASSERT_TRUE(waitForPicture(window, 1, 0, 0, shows, seen)) << seen;
    const std::string before = x("xdotool getwindowgeometry --shell " + window).out;
    ASSERT_NE(before.find("WIDTH=640"), std::string::npos) << before;
    ASSERT_EQ(x("xdotool windowfocus --sync " + window).exitCode, 0);
    ASSERT_EQ(x("xdotool key alt+Return").exitCode, 0);
    // Full screen on a 1280 x 1024 server: the picture at scale 2.
    ASSERT_TRUE(waitForPicture(
        window, 1, 0, 0, [&](const pc::IndexedFrame& f) { return !shows(f); }, seen))
        << "full screen did not start: " << seen;
    ASSERT_EQ(x("xdotool key alt+Return").exitCode, 0);
    EXPECT_TRUE(waitForPicture(window, 1, 0, 0, shows, seen)) << seen;
    const auto frame = picture(m_lastCapture, 1, 0, 0);
    EXPECT_EQ(m_lastCapture.width, 640);
    EXPECT_EQ(m_lastCapture.height, 480);
    // The colour bars at y 64..95, 40 pixels each: the picture neither moved nor grew.
    for (int colour = 0; colour < 16; ++colour) {
        EXPECT_EQ((*frame)[static_cast<size_t>(64 * 640 + colour * 40)], colour);
        EXPECT_EQ((*frame)[static_cast<size_t>(95 * 640 + colour * 40 + 39)], colour);
    }
    EXPECT_EQ(x("xdotool getwindowgeometry --shell " + window).out, before);
    ASSERT_EQ(x("xdotool key Escape").exitCode, 0);
    const auto code = demo->waitFor(20s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

// Real X key events through SDL's key and text events into BIOS entries; the
// demo shows each entry it reads as "Last key: CC SS".
TEST_F(WindowSmoke, HostKeysArriveAsBiosEntries) {
    kavro::test::RunOptions options;
    options.arguments = {"--pc-program-dir", m_dir.path().string(), "--pc-set", "window.scale=1",
                         "--pc-set",         "sound.enabled=no"};
    options.environment = {{"DISPLAY", m_display}, windowSanitizerOptions()};
    auto demo = ChildProcess::start(kavro::test::builtProgram("pcdemo"), options);
    ASSERT_TRUE(demo);
    const std::string window = findWindow(*demo);
    ASSERT_FALSE(window.empty()) << demo->err();
    ASSERT_EQ(x("xdotool windowfocus --sync " + window).exitCode, 0);
    // A key whose symbol the X keyboard map lacks (eacute) is sent by
    // xdotool through a keycode it maps for a moment and then maps back; a
    // client slowed down by a loaded machine may read the event after the
    // map is restored and see no symbol. Such a key gets more presses.
    const struct {
        const char* keys;  // xdotool key names
        const char* shown;
        int presses = 1;
    } cases[] = {
        {"ctrl+a", "Last key: 01 1E"},    {"alt+d", "Last key: 00 20"},
        {"F10", "Last key: 00 44"},       {"shift+F1", "Last key: 00 54"},
        {"Up", "Last key: 00 48"},        {"Next", "Last key: 00 51"},
        {"Home", "Last key: 00 47"},      {"Delete", "Last key: 00 53"},
        {"Return", "Last key: 0D 1C"},    {"BackSpace", "Last key: 08 0E"},
        {"Tab", "Last key: 09 0F"},       {"shift+Tab", "Last key: 00 0F"},
        {"ctrl+Left", "Last key: 00 73"}, {"alt+1", "Last key: 00 78"},
        {"eacute", "Last key: 82 00", 3}, {"shift+a", "Last key: 41 1E"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        bool shown = false;
        for (int press = 0; press < c.presses && !shown; ++press) {
            ASSERT_EQ(x(std::string("xdotool key ") + c.keys).exitCode, 0);
            std::string seen;
            shown = waitForPicture(
                window, 1, 0, 0,
                [&](const pc::IndexedFrame& f) { return pc::showsText(f, 128, 2, c.shown); }, seen,
                c.presses == 1 ? 20s : 7s);
        }
        EXPECT_TRUE(shown) << pc::readText(*picture(m_lastCapture, 1, 0, 0), 128, 2, 16);
    }
    ASSERT_EQ(x("xdotool key Escape").exitCode, 0);
    const auto code = demo->waitFor(20s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

// The real terminal program in a real window: it opens "KavroTerm" at the
// chosen scale and draws its screen in palette colours. (What it draws is
// checked by its own end-to-end tests, headless.)
TEST_F(WindowSmoke, KavroOpensItsWindowAndDraws) {
    kavro::test::RunOptions options;
    options.arguments = {"--pc-program-dir", m_dir.path().string(), "--pc-set", "window.scale=1",
                         "--pc-set",         "com1.attach=none",    "--pc-set", "sound.enabled=no"};
    options.environment = {{"DISPLAY", m_display}, windowSanitizerOptions()};
    auto kavro = ChildProcess::start(kavro::test::builtProgram("kavro"), options);
    ASSERT_TRUE(kavro);
    const std::string window = findWindow(*kavro);
    ASSERT_FALSE(window.empty()) << kavro->err();
    const auto geometry = x("xdotool getwindowgeometry --shell " + window);
    EXPECT_NE(geometry.out.find("WIDTH=640"), std::string::npos) << geometry.out;
    EXPECT_NE(geometry.out.find("HEIGHT=480"), std::string::npos) << geometry.out;
    std::string seen;
    EXPECT_TRUE(waitForPicture(
        window, 1, 0, 0,
        [](const pc::IndexedFrame& f) {
            size_t drawn = 0;
            for (uint8_t pixel : f) {
                if (pixel == 0xFF)
                    return false;  // a colour outside the palette
                drawn += pixel != 0 ? 1 : 0;
            }
            return drawn > 1000;
        },
        seen))
        << seen;
}

// Without a display server SDL either fails (a driver was asked for) or
// falls back to a driver that shows nothing: both are "no display".
class NoDisplay : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Drivers, NoDisplay, testing::Values("x11", ""),
                         [](const auto& param) { return std::string(*param.param ? param.param : "Unset"); });

TEST_P(NoDisplay, SaysSoInOneLineAndStopsOrRunsHeadless) {
    TempDir dir;
    kavro::test::RunOptions options;
    options.arguments = {"--pc-program-dir", dir.path().string()};
    options.environment = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", GetParam()},
                           {"XDG_RUNTIME_DIR", ""}};
    options.timeout = 30s;
    const auto stopped = kavro::test::runProcess(kavro::test::builtProgram("pcdemo"), options);
    EXPECT_EQ(stopped.exitCode, 2);
    EXPECT_EQ(std::count(stopped.err.begin(), stopped.err.end(), '\n'), 1) << stopped.err;
    EXPECT_EQ(stopped.err.rfind("pcdemo: no display (", 0), 0u) << stopped.err;

    dir.write("run.script", "waittext 16 2 \"KavroTerm\"\nkey Esc\nexit 0\n");
    options.arguments = {"--pc-program-dir",
                         dir.path().string(),
                         "--pc-window",
                         "--pc-script",
                         (dir / "run.script").string(),
                         "--pc-set",
                         "window.nodisplay=headless"};
    const auto headless = kavro::test::runProcess(kavro::test::builtProgram("pcdemo"), options);
    EXPECT_EQ(headless.exitCode, 0) << headless.err;
    EXPECT_NE(headless.err.find("running without a window"), std::string::npos) << headless.err;
}

}  // namespace
