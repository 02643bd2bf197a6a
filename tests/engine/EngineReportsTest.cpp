// The engine's file and progress reports: which codes go to the terminal,
// in which order, with which values.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/EngineReports.h"

namespace {

using engine::StatusCode;

// One call on the reporting interface. A number leaves the text empty and a text leaves the value
// 0. The width of a number is not kept, so these tests do not notice a value sent through the
// wrong one of the two number methods.
struct Report {
    uint8_t code;
    uint32_t value;  // value 32 or value 16
    std::string text;
    friend bool operator==(const Report&, const Report&) = default;
};

// Lets a failed comparison print readable reports. The code goes through int because a uint8_t
// would print as a character, and the stream returns to decimal before the value is written.
std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << "{" << std::hex << int(r.code) << std::dec << ", " << r.value << ", \"" << r.text
               << "\"}";
}

class Recorder final : public engine::StatusReports {
public:
    void reportValue32(StatusCode code, uint32_t value) override {
        calls.push_back({uint8_t(code), value, {}});
    }
    void reportValue16(StatusCode code, uint16_t value) override {
        calls.push_back({uint8_t(code), value, {}});
    }
    void reportText(StatusCode code, std::string_view text) override {
        // The view is copied, since the text behind it may change or go once the call returns; the
        // reporter empties the pending message after showing it.
        calls.push_back({uint8_t(code), 0, std::string(text)});
    }
    std::vector<Report> calls;
};

TEST(EngineReports, FileReportGivesSizeNameEstimateThenThePendingMessageOnce) {
    Recorder out;
    engine::EngineReporter reporter(out);
    reporter.counters().fileSize = 10000;
    reporter.counters().fileName = "FILE.ZIP";
    // With no bytes counted yet there is no rate to work from, so the estimate set here is passed
    // on as it stands.
    reporter.counters().estimatedSeconds = 7;
    std::string pending = "Skipped";
    reporter.reportFile(pending);
    const std::vector<Report> expected = {
        {0x10, 10000, ""}, {0x0A, 0, "FILE.ZIP"}, {0x12, 7, ""}, {0x0D, 0, "Skipped"}};
    EXPECT_EQ(out.calls, expected);
    // The message is taken by reference and emptied once reported, which is what keeps the next
    // report from repeating it.
    EXPECT_TRUE(pending.empty());

    out.calls.clear();
    reporter.reportFile(pending);
    EXPECT_EQ(out.calls.size(), 3u) << "a message is shown once";
}

struct ProgressCase {
    const char* what;
    uint32_t fileSize, bytesBefore, bytesThisRun, startTicks, ticksNow;
    std::vector<Report> expected;
};

class Progress : public testing::TestWithParam<ProgressCase> {};

TEST_P(Progress, CodesAndValuesInOrder) {
    const ProgressCase& c = GetParam();
    Recorder out;
    engine::EngineReporter reporter(out);
    // The 0 in third place is the estimate in seconds; progress works out its own from the rate.
    // With an empty pending message no 0Dh follows the numbers.
    reporter.counters() = {c.fileSize, "F", 0, c.bytesBefore, c.bytesThisRun, c.startTicks};
    std::string pending;
    reporter.reportProgress(pending, c.ticksNow);
    EXPECT_EQ(out.calls, c.expected) << c.what;
}

// Elapsed time is whole seconds of 18 ticks: 100 ticks give 5, 17 give 0. The rate is the bytes of
// this run over those seconds, and a rate of 0 leaves out code 12h, which also avoids a division
// by zero. Bytes from before a resume count towards the position but not the rate. In the last
// case 200 bytes in 2 seconds give 100 a second; nothing is left of the 100 announced, so the
// estimate stays at the 2 seconds elapsed.
INSTANTIATE_TEST_SUITE_P(
    EngineReports, Progress,
    testing::Values(
        ProgressCase{"at position 0 with no rate: no estimate",
                     500,
                     0,
                     0,
                     0,
                     100,
                     {{0x0F, 0, ""}, {0x0E, 0, ""}, {0x11, 5, ""}}},
        ProgressCase{"within the first 18 ticks elapsed is 0, so no rate and no estimate",
                     500,
                     0,
                     300,
                     1000,
                     1017,
                     {{0x0F, 300, ""}, {0x0E, 0, ""}, {0x11, 0, ""}}},
        ProgressCase{"a resumed file: 5000 of 10000 before, 100 bytes in 2 s",
                     10000,
                     5000,
                     100,
                     40,
                     76,
                     {{0x0F, 5100, ""}, {0x0E, 50, ""}, {0x11, 2, ""}, {0x12, 100, ""}}},
        ProgressCase{"a file past its announced size estimates the time so far",
                     100,
                     0,
                     200,
                     0,
                     36,
                     {{0x0F, 200, ""}, {0x0E, 100, ""}, {0x11, 2, ""}, {0x12, 2, ""}}}));

TEST(EngineReports, ProgressEndsWithThePendingMessage) {
    Recorder out;
    engine::EngineReporter reporter(out);
    std::string pending = "Unable to create X";
    reporter.reportProgress(pending, 0);
    // No bytes were counted, so there is no estimate and the message comes fourth, after position,
    // rate and elapsed time.
    ASSERT_EQ(out.calls.size(), 4u);
    EXPECT_EQ(out.calls.back(), (Report{0x0D, 0, "Unable to create X"}));
    EXPECT_TRUE(pending.empty());
}

// While data streams a progress report is made at most once a tick, unless
// a message waits; a plain progress report is always made.
struct StreamingStep {
    bool streaming;
    uint32_t ticksNow;
    // An empty string means that no message waits.
    const char* pending;
    bool reported;
};

TEST(EngineReports, StreamingProgressAtMostOnceATickUnlessAMessageWaits) {
    // The steps build on each other, because the reporter remembers the tick of its last report.
    // The plain report at 101 leaves that tick used, so the streaming one after it is held back.
    // The fall from 101 to 0 must count as a new tick: a test for a larger count would silence
    // reports until the clock passed 101 again.
    const std::vector<StreamingStep> steps = {
        {true, 100, "", true},                                 // the first report of a file
        {true, 100, "", false},                                // same tick
        {true, 100, "", false},       {true, 101, "", true},   // the next tick
        {true, 101, "Bad CRC", true},                          // a message is shown at once
        {true, 101, "", false},       {false, 101, "", true},  // a plain report is never left out
        {true, 101, "", false},       {true, 0, "", true},     // the count wrapped at midnight
    };
    Recorder out;
    // One reporter serves all the steps; a fresh one for each would treat every step as the first
    // report of a file.
    engine::EngineReporter reporter(out);
    reporter.counters() = {5000, "F", 0, 0, 1024, 90};
    for (size_t i = 0; i < steps.size(); ++i) {
        const StreamingStep& step = steps[i];
        out.calls.clear();
        std::string pending = step.pending;
        if (step.streaming) {
            reporter.reportStreamingProgress(pending, step.ticksNow);
        } else {
            reporter.reportProgress(pending, step.ticksNow);
        }
        EXPECT_EQ(!out.calls.empty(), step.reported) << "step " << i;
        if (step.reported) {
            // The position comes first and is 0 + 1024 in every step, while the elapsed time and
            // the rate depend on the tick, so the check stops at the first call.
            EXPECT_EQ(out.calls.front(), (Report{0x0F, 1024, ""})) << "step " << i;
        }
    }
}

}  // namespace
