// The sender's decisions: the start byte, replies to blocks, retries and
// their limit, the end of the file and the aborts, in virtual milliseconds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transfer/XmodemSender.h"

namespace {

using namespace transfer;

constexpr uint8_t Eot = 0x04, Ack = 0x06, Nak = 0x15, Can = 0x18, C = 'C';

// What the program would do with the machine's answers, as a log of words.
struct Rig {
    explicit Rig(uint16_t blockSize, uint32_t fileBytes)
        : machine(blockSize, XmodemTiming{}), left(fileBytes) {
        machine.begin(now);
    }
    void take(const SendOutput& out) {
        if (out.resetQueues || out.resetReceive)
            queue.clear();
        if (out.retry)
            log.push_back(*out.retry == RetryReason::Nak ? "retry-nak" : "retry-timeout");
        if (out.finish) {
            finish = out.finish;
            return;
        }
        if (out.loadBlock) {
            const auto n = static_cast<uint16_t>(std::min<uint32_t>(left, machine.blockSize()));
            left -= n;
            SendOutput next;
            machine.loaded(n, next);
            take(next);
        }
        if (out.sendBlock) {
            log.push_back("block " + std::to_string(machine.blockNumber()));
            if (!holdBlocks)
                machine.drained(now);
        }
        if (out.sendEot) {
            log.push_back("eot");
            machine.drained(now);
        }
    }
    void reply(uint8_t byte) { arrive({byte}); }
    // Bytes that reach the queue before the sender looks at it.
    void arrive(const std::vector<uint8_t>& bytes) {
        queue.insert(queue.end(), bytes.begin(), bytes.end());
        SendOutput out;
        machine.queued(queue, now, out);
        take(out);
    }
    void idle(int64_t ms, Senses senses = {}) {
        for (int64_t t = 0; t < ms && !finish; t += 4) {
            now += 4;
            SendOutput out;
            machine.tick(senses, now, out);
            take(out);
        }
    }
    XmodemSender machine;
    uint32_t left;
    int64_t now = 0;
    std::vector<uint8_t> queue;
    std::vector<std::string> log;
    std::optional<Finish> finish;
    // Blocks stay in the transmit queue until the test drains them.
    bool holdBlocks = false;
};

using Log = std::vector<std::string>;

TEST(XmodemSender, StartByteChoosesTheCheckAndOtherBytesAreDropped) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool together;  // all queued before the sender looks (the window was still open)
        BlockCheck check;
        Log log;
    };
    const std::vector<Case> cases = {
        {{Nak}, false, BlockCheck::Checksum, {"block 1"}},
        {{C}, false, BlockCheck::Crc16, {"block 1"}},
        {{'x', 0x00, C}, false, BlockCheck::Crc16, {"block 1"}},
        {{'x'}, false, BlockCheck::Crc16, {}},
        {{'x', 0x00, C}, true, BlockCheck::Crc16, {"block 1"}},
        {{'o', 'k', '\r', '\n', Nak}, true, BlockCheck::Checksum, {"block 1"}},
        {{C, 'x'}, true, BlockCheck::Crc16, {}},
    };
    for (const auto& c : cases) {
        Rig rig(128, 300);
        if (c.together) {
            rig.arrive(c.bytes);
        } else {
            for (uint8_t b : c.bytes) rig.reply(b);
        }
        EXPECT_EQ(rig.log, c.log);
        EXPECT_EQ(rig.machine.check(), c.check);
    }
}

TEST(XmodemSender, NoStartByteWithinSixtySecondsIsATransferError) {
    Rig rig(128, 10);
    rig.idle(59996);
    EXPECT_FALSE(rig.finish);
    rig.idle(4);
    ASSERT_TRUE(rig.finish);
    EXPECT_EQ(rig.finish->end, TransferEnd::Error);
    EXPECT_TRUE(rig.log.empty());
}

TEST(XmodemSender, A130ByteFileGoesAsTwoBlocksAndTheBytesSentEndAt256) {
    Rig rig(128, 130);
    rig.reply(C);
    rig.reply(Ack);
    rig.reply(Ack);
    rig.reply(Nak);  // the receiver refuses the first EOT
    rig.reply(Ack);
    EXPECT_EQ(rig.log, (Log{"block 1", "block 2", "eot", "eot"}));
    ASSERT_TRUE(rig.finish);
    EXPECT_EQ(rig.finish->end, TransferEnd::Sent);
    EXPECT_EQ(rig.machine.bytes(), 256u);
}

TEST(XmodemSender, AnEmptyFileSendsEotAtOnce) {
    Rig rig(1024, 0);
    rig.reply(C);
    EXPECT_EQ(rig.log, (Log{"eot"}));
    rig.reply(Ack);
    ASSERT_TRUE(rig.finish);
    EXPECT_EQ(rig.finish->end, TransferEnd::Sent);
}

TEST(XmodemSender, RepliesToABlock) {
    struct Case {
        const char* name;
        std::vector<uint8_t> replies;
        Log log;
        std::optional<TransferEnd> end;
    };
    const std::vector<Case> cases = {
        {"NAK sends the block again",
         {Nak, Ack},
         {"block 1", "retry-nak", "block 1", "block 2"},
         {}},
        {"CAN ends with an error", {Can}, {"block 1"}, TransferEnd::Error},
        {"EOT is taken as the end of the file", {Eot}, {"block 1", "eot"}, {}},
        {"other bytes are ignored", {'?', Ack}, {"block 1", "block 2"}, {}},
    };
    for (const auto& c : cases) {
        Rig rig(128, 1000);
        rig.reply(C);
        for (uint8_t b : c.replies) rig.reply(b);
        EXPECT_EQ(rig.log, c.log) << c.name;
        EXPECT_EQ(rig.finish ? std::optional(rig.finish->end) : std::nullopt, c.end) << c.name;
    }
}

TEST(XmodemSender, TenRetriesThenTheEleventhErrorEndsIt) {
    Rig rig(128, 1000);
    rig.reply(C);
    for (int i = 0; i < 5; ++i) rig.reply(Nak);
    rig.idle(5 * 6000);  // five reply timeouts of 6 s
    EXPECT_FALSE(rig.finish);
    EXPECT_EQ(std::count(rig.log.begin(), rig.log.end(), "retry-timeout"), 5);
    rig.reply(Nak);
    ASSERT_TRUE(rig.finish);
    EXPECT_EQ(rig.finish->end, TransferEnd::Error);
    EXPECT_EQ(std::count(rig.log.begin(), rig.log.end(), "block 1"), 11);
}

TEST(XmodemSender, TheErrorCountStartsAgainOnTheNextBlock) {
    Rig rig(128, 128 * 40);
    rig.reply(C);
    for (int n = 0; n < 40; ++n) {
        for (int i = 0; i < 6; ++i) rig.reply(Nak);
        rig.reply(Ack);
    }
    EXPECT_FALSE(rig.finish);
    EXPECT_EQ(rig.log.back(), "eot");
}

TEST(XmodemSender, EscapeAndCarrierLossEndWithTheSignal) {
    for (const Senses senses : {Senses{true, true}, Senses{false, false}}) {
        // Waiting for the start, for a reply, and for the EOT's reply.
        for (int phase = 0; phase < 3; ++phase) {
            Rig rig(128, 100);
            if (phase >= 1)
                rig.reply(C);
            if (phase >= 2)
                rig.reply(Ack);
            rig.idle(4, senses);
            ASSERT_TRUE(rig.finish);
            EXPECT_EQ(rig.finish->end,
                      senses.escape ? TransferEnd::UserAbort : TransferEnd::NoCarrier);
            EXPECT_TRUE(rig.finish->alert);
        }
    }
}

// A receiver left in the middle of a block would take the cancel as its
// data: Escape while a block goes out ends the transfer once it is out,
// whatever the receiver answers to it.
TEST(XmodemSender, EscapeWhileABlockGoesOutEndsOnceItIsOut) {
    for (const bool replied : {false, true}) {
        SCOPED_TRACE(replied ? "the receiver acknowledges the block" : "no reply");
        Rig rig(1024, 5000);
        rig.holdBlocks = true;
        rig.reply(C);
        rig.idle(20, Senses{true, true});
        EXPECT_FALSE(rig.finish);
        rig.idle(20);
        EXPECT_FALSE(rig.finish);
        rig.machine.drained(rig.now);
        if (replied)
            rig.reply(Ack);
        else
            rig.idle(20);
        ASSERT_TRUE(rig.finish);
        EXPECT_EQ(rig.finish->end, TransferEnd::UserAbort);
        EXPECT_EQ(rig.log, Log{"block 1"});
    }
    // A block that cannot go out (CTS held low) ends it once a reply would
    // have timed out.
    Rig rig(1024, 5000);
    rig.holdBlocks = true;
    rig.reply(C);
    rig.idle(20, Senses{true, true});
    rig.idle(5900);
    EXPECT_FALSE(rig.finish);
    rig.idle(200);
    ASSERT_TRUE(rig.finish);
    EXPECT_EQ(rig.finish->end, TransferEnd::UserAbort);
}

}  // namespace
