// The window in this process, on an Xvfb server the test starts: what an
// idle program costs is what the window is handed. Key polls that see
// nothing new present nothing; one changed byte of video memory (a cursor
// blink) presents one frame.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "pc/Machine.h"
#include "pc/PlatformConfig.h"
#include "pc/host/SdlHost.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/XServer.h"

// SDL's X11 start-up in this process opens D-Bus, whose library keeps a
// buffer the leak checker would report at exit; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace {

using kavro::test::ChildProcess;
using kavro::test::runShell;

TEST(IdleWindow, PresentsOnlyWhenVideoMemoryChanges) {
    ASSERT_EQ(runShell("command -v Xvfb").exitCode, 0) << "Xvfb is a test dependency";
    std::string error;
    const auto xvfb = kavro::test::XServer::start(error);
    ASSERT_TRUE(xvfb) << "Xvfb did not start: " << error;
    ASSERT_EQ(::setenv("DISPLAY", xvfb->display().c_str(), 1), 0);
    pc::PlatformConfig config;
    config.sound = false;
    config.scale = 1;
    std::string problem;
    auto host = pc::SdlHost::create(config, problem, [](const std::string&) {});
    ASSERT_TRUE(host) << problem;
    pc::SdlHost& window = *host;
    auto machine = pc::Machine::create(config, std::move(host));
    ASSERT_TRUE(machine);
    machine->setVideoMode(pc::VideoMode::Graphics640x480);
    machine->vga().plane(0)[100] = 0xFF;
    // The first frames: the mode, the window shown and exposed.
    for (int i = 0; i < 20; ++i) (void)machine->pollKey();
    const uint64_t settled = window.framesPresented();
    ASSERT_GT(settled, 0u);

    const int IdlePolls = 30;
    for (int i = 0; i < IdlePolls; ++i) (void)machine->pollKey();
    EXPECT_EQ(window.framesPresented(), settled) << "frames presented while nothing changed";

    for (const uint8_t blink : {0x00, 0xFF, 0x00}) {
        const uint64_t before = window.framesPresented();
        machine->vga().plane(1)[8000] = blink ? 0x0F : 0xF0;
        for (int i = 0; i < IdlePolls; ++i) (void)machine->pollKey();
        EXPECT_EQ(window.framesPresented(), before + 1) << "one frame for one change";
    }
}

}  // namespace
