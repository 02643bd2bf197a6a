// A BBS that starts a Z-Modem download by itself and names one of the
// program's own files, received (as by default) into the program's folder:
// the real engine refuses it, the file beside the program stays as it was
// (or absent), and the terminal goes on with the call.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "pc/ScreenCapture.h"
#include "tests/e2e_transfer/TelnetBridge.h"
#include "tests/e2e_transfer/ZmodemRunRig.h"
#include "tests/support/KavroRig.h"
#include "tests/support/ProgramRun.h"

namespace {

using kavro::test::haveLrzsz;
using kavro::test::LeaveProgram;
using kavro::test::RunResult;
using kavro::test::TempDir;
using transfer::test::TelnetBridge;
using namespace transfer::test;

struct PlantCase {
    const char* id;
    const char* name;  // as the BBS offers it
};

void PrintTo(const PlantCase& c, std::ostream* out) {
    *out << c.id;
}

// The settings (which hold the external protocols' command lines), and a
// macro file the user never made (macros go out on the line at a key
// press). The engine itself cannot be written while it runs.
const PlantCase Plants[] = {
    {"TheSettings", "KAVRO.INI"},
    {"AMacroFile", "KAVRO.KEY"},
};

std::string errorRow(const std::filesystem::path& picture) {
    auto frame = std::make_unique<pc::IndexedFrame>();
    if (!pc::loadPng(picture, *frame)) {
        return "(no picture)";
    }
    return pc::readText(*frame, 310, 59, 18);
}

class TransferZmodemProgramFiles : public ::testing::TestWithParam<PlantCase> {};

TEST_P(TransferZmodemProgramFiles, AreRefusedAndLeftAsTheyWere) {
    if (!haveLrzsz())
        GTEST_SKIP() << "lrzsz is not installed";
    const PlantCase& c = GetParam();
    TempDir dir("kavro-e2e-zplant");
    writeConfig(dir);
    ASSERT_TRUE(kavro::test::placeEngine(dir));
    const bool existed = std::filesystem::exists(dir / c.name);
    const std::string before = existed ? dir.read(c.name) : "";
    dir.write(std::string("peer/") + c.name, "#!/bin/sh\necho planted\n");
    const std::string peer = std::string("sleep 1; sz -q -b ") + c.name + "; " + MenuAgain;
    auto bridge = TelnetBridge::start(dir / "peer", {"sh", "-c", peer});
    ASSERT_TRUE(bridge);
    std::string script = dialScript(bridge->port()) + SenderStarts;
    script += "waittone timeout 60s\nscreenshot end.png\n";
    script += "waitgone 166 44 \"Protocol\" timeout 60s\nwaittext 22 73 \"Online\"\n";
    script += LeaveProgram;
    const RunResult r = runKavro(dir, script);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(errorRow(dir / "end.png"), "Unable to create K");
    EXPECT_EQ(std::filesystem::exists(dir / c.name), existed);
    if (existed) {
        EXPECT_TRUE(dir.read(c.name) == before) << c.name << " was changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Names, TransferZmodemProgramFiles, ::testing::ValuesIn(Plants),
                         [](const auto& c) { return std::string(c.param.id); });

}  // namespace
