// The sender into rz over a damaged line: flipped bytes, dropped bursts, a
// stall longer than both sides' timeouts. Each transfer either ends with the
// file identical, or with a failure and the cancel sequence; never success
// with a wrong file.

#include <gtest/gtest.h>

#include <string>

#include "SendRig.h"

namespace engine {
namespace {

TEST(ZmodemSendLineFaults, EndsIdenticalOrFailsNeverWrong) {
    if (!haveRz()) {
        GTEST_SKIP() << "lrzsz's rz is not installed";
    }
    struct Case {
        const char* name;
        LineFaults faults;
        bool mustSucceed;  // the damage is one the protocol recovers from
    };
    const Case cases[] = {
        {"one byte in 10000 flipped", {10000, 0, 0, 0, 0, 11}, true},
        {"one byte in 10000 flipped, other seed", {10000, 0, 0, 0, 0, 12}, true},
        {"bursts of 200 dropped", {0, 40000, 200, 0, 0, 13}, true},
        {"flips and drops together", {10000, 40000, 64, 0, 0, 14}, true},
        // 11 s: past the sender's 10 s and rz's own timeout.
        {"a stall longer than the timeouts", {0, 0, 0, 150000, 11000, 15}, false},
    };
    for (const Case& c : cases) {
        SendRig rig;
        const std::vector<uint8_t> bytes = SendRig::content(300000, c.faults.seed);
        SendRig::writeFile(rig.source() / "noisy.bin", bytes, 767968496);
        const SendRun run = rig.sendToRz("NOISY.BIN", {}, &c.faults);
        const std::vector<uint8_t> got = SendRig::readFile(rig.receiver() / "noisy.bin");
        if (run.result == SendResult::Sent) {
            EXPECT_TRUE(got == bytes) << c.name << ": reported sent, file differs";
        } else {
            // The sender's messages and rz's exit say which side gave up.
            std::string messages;
            for (const std::string& text : run.reports.texts(StatusCode::Message)) {
                messages += " [" + text + "]";
            }
            EXPECT_FALSE(c.mustSucceed) << c.name << ": result " << static_cast<int>(run.result)
                                        << ", rz exit " << run.receiverExit << "," << messages;
            EXPECT_FALSE(run.reports.texts(StatusCode::Message).empty()) << c.name;
        }
        if (c.mustSucceed) {
            // The receiver asked again for what it lost: repositionings show
            // in the messages.
            bool repositioned = false;
            for (const std::string& text : run.reports.texts(StatusCode::Message)) {
                repositioned |= text.find(" Bad CRC") != std::string::npos;
            }
            EXPECT_TRUE(repositioned) << c.name;
        }
    }
}

}  // namespace
}  // namespace engine
