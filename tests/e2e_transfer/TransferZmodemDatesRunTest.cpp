// File dates through Z-Modem in the real program on hosts in different
// time zones. ZMODEM carries a file's date as seconds since 1970 UTC; DOS
// dates files in local time. Each file of a batch downloaded from sz must
// have the sender's moment for it as its host date, and a file uploaded to
// rz must reach it with its own moment, whatever zone the host is in.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "tests/e2e_transfer/TelnetBridge.h"
#include "tests/e2e_transfer/ZmodemRunRig.h"
#include "tests/support/ProgramRun.h"

namespace transfer::test {
namespace {

using kavro::test::RunResult;
using kavro::test::TempDir;

struct ZoneCase {
    const char* name;
    // POSIX rules, so no zone database is needed on the host.
    const char* zone;
    time_t downloaded;  // the date sz sends
    time_t uploaded;    // the date of our file sent to rz
};

// Even seconds, as a DOS time keeps them.
const ZoneCase Zones[] = {
    // 2021-03-04 05:06:08 and 2021-07-04 05:06:08 UTC
    {"Utc", "UTC0", 1614834368, 1625375168},
    // New York: 5 hours behind UTC in March, 4 in July (summer time).
    {"NewYork", "EST5EDT,M3.2.0,M11.1.0", 1614834368, 1625375168},
    // Kolkata: 5 1/2 hours ahead; 2021-03-04 20:30:08 UTC is already the
    // next day there.
    {"Kolkata", "IST-5:30", 1614889808, 1614889808},
};

void PrintTo(const ZoneCase& c, std::ostream* out) {
    *out << c.zone;
}

class TransferZmodemDates : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(TransferZmodemDates, DownloadedBatchAndUploadKeepTheirMoments) {
    if (!haveLrzsz()) {
        GTEST_SKIP() << "lrzsz is not installed";
    }
    const ZoneCase& c = GetParam();
    TempDir dir("kavro-e2e-dates");
    writeConfig(dir);
    ASSERT_TRUE(kavro::test::placeEngine(dir));
    const std::string down = patterned(3000, 1);
    const std::string up = patterned(2000, 2);
    dir.write("peer/IN.BIN", down);
    setDate(dir / "peer" / "IN.BIN", c.downloaded);
    // The second file of the batch is empty and two hours younger.
    dir.write("peer/EMPTY.BIN", "");
    setDate(dir / "peer" / "EMPTY.BIN", c.downloaded + 7200);
    dir.write("UP.BIN", up);
    setDate(dir / "UP.BIN", c.uploaded);
    // The BBS sends two files, then takes one.
    auto bridge = TelnetBridge::start(
        dir / "peer",
        {"sh", "-c", std::string("sz -q -b IN.BIN EMPTY.BIN; sleep 1; rz -q -b; ") + MenuAgain});
    ASSERT_TRUE(bridge);
    std::string script = dialScript(bridge->port());
    script += ZmodemDownload;
    script += "waittext 182 59 \"IN.BIN\" timeout 30s\n";
    script += "waittext 182 59 \"EMPTY.BIN\" timeout 30s\n";
    script += "waitgone 166 44 \"Protocol\" timeout 60s\n";
    script += "key PgUp\nwaittext 166 44 \"Protocol\"\ntype \"z\"\nkey Enter\n";
    script += "type \"UP.BIN\\r\"\n";
    script += "waittext 182 59 \"UP.BIN\" timeout 30s\n";
    script += "waitgone 166 44 \"Protocol\" timeout 60s\n";
    script += MenuSeen;
    script += Leave;
    const RunResult r = runKavro(dir, script, {.environment = {{"TZ", c.zone}}});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(bridge->waitForExit(std::chrono::seconds(15)), std::optional(0));

    EXPECT_TRUE(dir.read("IN.BIN") == down) << "the downloaded file differs";
    EXPECT_EQ(dateOf(dir / "IN.BIN"), c.downloaded);
    ASSERT_TRUE(std::filesystem::exists(dir / "EMPTY.BIN"));
    EXPECT_EQ(std::filesystem::file_size(dir / "EMPTY.BIN"), 0u);
    EXPECT_EQ(dateOf(dir / "EMPTY.BIN"), c.downloaded + 7200);
    // rz writes a name sent in capitals in lower case.
    EXPECT_TRUE(dir.read("peer/up.bin") == up) << "rz's file differs";
    EXPECT_EQ(dateOf(dir / "peer" / "up.bin"), c.uploaded);
}

INSTANTIATE_TEST_SUITE_P(Zones, TransferZmodemDates, ::testing::ValuesIn(Zones),
                         [](const auto& zone) { return std::string(zone.param.name); });

}  // namespace
}  // namespace transfer::test
