// The receiver's decisions: start requests and the checksum fallback, blocks
// in and replies out, error counting, the end and the aborts, in virtual
// milliseconds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transfer/XmodemReceiver.h"

namespace {

using namespace transfer;

// Tests the receiver's state machine with no port, file or real clock. Rig holds a byte queue and
// a virtual time, hands both to XmodemReceiver and sorts each ReceiveOutput into lists that the
// tests compare. Bytes enter through arrive, which lets no time pass, while idle moves the time on
// and also runs the tick that looks at Escape and the carrier. A reply that depends on a quiet
// line or a timeout therefore appears only after enough idle time. Once a finish is recorded, idle
// does nothing more.
constexpr uint8_t Soh = 0x01, Stx = 0x02, Eot = 0x04, Ack = 0x06, Nak = 0x15, Can = 0x18, C = 'C';

// The buffer starts at the longest block, 1029 bytes, and is cut to the length buildBlock returns:
// 132, 133 or 1029.
std::vector<uint8_t> block(uint8_t number, uint16_t size, BlockCheck check, uint8_t fill = 0x41) {
    std::vector<uint8_t> data(size, fill);
    std::vector<uint8_t> out(1029);
    out.resize(buildBlock(out, number, data, check));
    return out;
}

// Drives a receiver the way the program does and records what it says.
struct Rig {
    // The output of begin is taken too, so anything the receiver asks for at time 0 counts in the
    // lists.
    explicit Rig(ReceiveKind kind) : machine(kind, XmodemTiming{}) {
        ReceiveOutput out;
        machine.begin(now, out);
        take(out);
    }
    void take(const ReceiveOutput& out) {
        // Only the number of bytes to write is kept; these tests do not compare the data itself.
        if (out.writeSize != 0)
            written += out.writeSize;
        // Start requests and block replies go to separate lists, so a test can compare the replies
        // without counting the requests before them. The order between the two lists is not kept.
        if (out.request)
            requests.push_back(*out.request);
        if (out.reply)
            replies.push_back(*out.reply);
        // The machine does not remove bytes itself here: it asks for a reset, and the whole queue
        // goes. Without this the same block would be judged again at the next call.
        if (out.resetQueues || out.resetReceive)
            queue.clear();
        if (out.retry)
            retries.push_back(*out.retry);
        if (out.cancelThroughQueue)
            queuedCancels++;
        if (out.finish)
            finish = out.finish;
    }
    void arrive(const std::vector<uint8_t>& bytes) {
        // Bytes are added to what is still queued, so a block may arrive in pieces.
        queue.insert(queue.end(), bytes.begin(), bytes.end());
        ReceiveOutput out;
        machine.queued(queue, now, out);
        take(out);
    }
    // Moves time on in idle ticks of 4 ms.
    void idle(int64_t ms, Senses senses = {}) {
        // Time moves in whole ticks, so a length that is no multiple of 4 is rounded up:
        // idle(8126) ends 8128 ms later.
        for (int64_t t = 0; t < ms && !finish; t += 4) {
            now += 4;
            ReceiveOutput out;
            machine.queued(queue, now, out);
            take(out);
            // Cleared between the two calls, or the results of queued would be recorded a second
            // time.
            out = {};
            machine.tick(senses, now, out);
            take(out);
        }
    }
    XmodemReceiver machine;
    int64_t now = 0;
    std::vector<uint8_t> queue, requests, replies;
    std::vector<RetryReason> retries;
    size_t written = 0;
    int queuedCancels = 0;
    std::optional<Finish> finish;
};

TEST(XmodemReceiver, ShortReceiverFallsBackToChecksumAfterFifteenCrcRequests) {
    Rig rig(ReceiveKind::Short);
    // Requests are 542 ms apart, so the sixteenth is due at 8130 ms. This call stops at 8128 with
    // fifteen sent; the two ticks after it reach 8136 and bring the first NAK.
    rig.idle(15 * 542 - 4);
    EXPECT_EQ(rig.requests, std::vector<uint8_t>(15, C));
    rig.idle(8);
    ASSERT_EQ(rig.requests.size(), 16u);
    EXPECT_EQ(rig.requests.back(), Nak);
    EXPECT_EQ(rig.machine.check(), BlockCheck::Checksum);
    // The first block is taken as a 132-byte checksum block.
    rig.arrive(block(1, 128, BlockCheck::Checksum));
    EXPECT_EQ(rig.written, 128u);
    EXPECT_EQ(rig.replies, std::vector<uint8_t>{Ack});
}

TEST(XmodemReceiver, ShortReceiverGivesUpAfterThirtyRequestsWithOneCan) {
    Rig rig(ReceiveKind::Short);
    // Fifteen requests in each mode take 30 * 542 = 16260 ms. One more period lets the receiver
    // give up, and the CAN then counts as a reply, not as a request.
    rig.idle(31 * 542);
    ASSERT_TRUE(rig.finish);
    EXPECT_EQ(rig.finish->end, TransferEnd::Error);
    EXPECT_TRUE(rig.finish->alert);
    std::vector<uint8_t> expected(15, C);
    expected.insert(expected.end(), 15, Nak);
    EXPECT_EQ(rig.requests, expected);
    EXPECT_EQ(rig.replies, std::vector<uint8_t>{Can});
}

TEST(XmodemReceiver, LongReceiverNeverFallsBackAndWaitsInCrcMode) {
    Rig rig(ReceiveKind::Long);
    // Five seconds beyond the point where the short receiver would fall back, there is still no
    // NAK among the requests and the check is still the CRC.
    rig.idle(15 * 542 + 5000);
    EXPECT_FALSE(rig.finish);
    EXPECT_EQ(rig.requests, std::vector<uint8_t>(15, C));
    EXPECT_EQ(rig.machine.check(), BlockCheck::Crc16);
    // Meanwhile the block wait times out with NAKs.
    EXPECT_FALSE(rig.retries.empty());
    rig.arrive(block(1, 1024, BlockCheck::Crc16));
    EXPECT_EQ(rig.written, 1024u);
}

struct BlockCase {
    const char* name;
    ReceiveKind kind;
    std::vector<std::vector<uint8_t>> blocks;
    size_t written;
    std::vector<uint8_t> replies;
    // Empty when the receiver must still be running after the last block.
    std::optional<TransferEnd> end;
};

TEST(XmodemReceiver, BlocksAndTheirReplies) {
    auto corrupt = [](std::vector<uint8_t> b) {
        // Offset 10 lies in the data, behind the three header bytes, so only the CRC can reveal
        // the change.
        b[10] ^= 1;
        return b;
    };
    const BlockCheck crc = BlockCheck::Crc16;
    const std::vector<BlockCase> cases = {
        {"next blocks written and acknowledged",
         ReceiveKind::Short,
         {block(1, 128, crc), block(2, 128, crc)},
         256,
         {Ack, Ack},
         {}},
        {"a repeat of the last block is acknowledged, not written",
         ReceiveKind::Short,
         {block(1, 128, crc), block(1, 128, crc)},
         128,
         {Ack, Ack},
         {}},
        {"a skipped block number is fatal",
         ReceiveKind::Short,
         {block(1, 128, crc), block(3, 128, crc)},
         128,
         {Ack, Can},
         TransferEnd::Error},
        {"a first block numbered 2 is fatal",
         ReceiveKind::Short,
         {block(2, 128, crc)},
         0,
         {Can},
         TransferEnd::Error},
        {"a bad CRC is refused",
         ReceiveKind::Short,
         {corrupt(block(1, 128, crc)), block(1, 128, crc)},
         128,
         {Nak, Ack},
         {}},
        {"a 1024-byte block is refused by X-Modem",
         ReceiveKind::Short,
         {block(1, 1024, crc)},
         0,
         {Nak},
         {}},
        {"Y-Modem takes 128- and 1024-byte blocks mixed",
         ReceiveKind::Long,
         {block(1, 1024, crc), block(2, 128, crc), block(3, 1024, crc)},
         2176,
         {Ack, Ack, Ack},
         {}},
        {"EOT is taken when it comes twice",
         ReceiveKind::Short,
         {block(1, 128, crc), {Eot}, {Eot}},
         128,
         {Ack, Nak, Ack},
         TransferEnd::Complete},
        {"block 4 without its start byte does not end the file",
         ReceiveKind::Short,
         {block(1, 128, crc), block(2, 128, crc), block(3, 128, crc),
          [] {
              auto b = block(4, 128, BlockCheck::Crc16);
              // The block now begins with its number, 04h, which is also the value of EOT. The
              // receiver must not take a queue of 132 bytes that starts this way for the end of
              // the file.
              b.erase(b.begin());
              return b;
          }()},
         384,
         {Ack, Ack, Ack, Nak},
         {}},
        {"CAN in CRC mode is a transfer error",
         ReceiveKind::Short,
         {block(1, 128, crc), {Can}},
         128,
         {Ack},
         TransferEnd::Error},
        {"block numbers wrap after 255",
         ReceiveKind::Short,
         [] {
             std::vector<std::vector<uint8_t>> blocks;
             // The cast turns 256 into 0 and 257 into 1, so the run crosses the wrap and goes one
             // block beyond it.
             for (int n = 1; n <= 257; ++n)
                 blocks.push_back(block(static_cast<uint8_t>(n), 128, BlockCheck::Crc16));
             return blocks;
         }(),
         257 * 128,
         std::vector<uint8_t>(257, Ack),
         {}},
    };
    for (const auto& c : cases) {
        Rig rig(c.kind);
        for (const auto& b : c.blocks) {
            rig.arrive(b);
            // Blocks after a fatal one are not delivered, as the transfer is over.
            if (rig.finish)
                break;
            rig.idle(200);  // a refusal waits for a quiet line
        }
        EXPECT_EQ(rig.written, c.written) << c.name;
        EXPECT_EQ(rig.replies, c.replies) << c.name;
        // A missing finish becomes an empty optional, so one comparison covers both the ended and
        // the running cases.
        EXPECT_EQ(rig.finish ? std::optional(rig.finish->end) : std::nullopt, c.end) << c.name;
    }
}

TEST(XmodemReceiver, ABadBlockIsRefusedOnlyOnceTheLineIsQuiet) {
    Rig rig(ReceiveKind::Short);
    auto bad = block(1, 128, BlockCheck::Crc16);
    bad[7] ^= 1;
    rig.arrive(bad);
    rig.idle(100);
    rig.arrive({0x41, 0x42});  // the tail of a longer block: dropped, the wait starts again
    EXPECT_TRUE(rig.queue.empty());
    // The tail came at 100 ms and started the 200 ms wait again, so the NAK is due at 300. This
    // call stops at 296; counted from the bad block, the NAK would already have come at 200.
    rig.idle(196);
    EXPECT_TRUE(rig.replies.empty());
    rig.idle(8);
    EXPECT_EQ(rig.replies, std::vector<uint8_t>{Nak});
    EXPECT_EQ(rig.retries, std::vector<RetryReason>{RetryReason::Nak});
    rig.arrive(block(1, 128, BlockCheck::Crc16));
    EXPECT_EQ(rig.written, 128u);
}

TEST(XmodemReceiver, CanInChecksumModeEndsSilently) {
    Rig rig(ReceiveKind::Short);
    // Passes 8130 ms, so the receiver has fallen back to the checksum. The same CAN in CRC mode is
    // an Error in the table above; here it is Cancelled, with no alert.
    rig.idle(15 * 542 + 4);
    rig.arrive({Can});
    ASSERT_TRUE(rig.finish);
    EXPECT_EQ(rig.finish->end, TransferEnd::Cancelled);
    EXPECT_FALSE(rig.finish->alert);
}

TEST(XmodemReceiver, EleventhConsecutiveErrorOnABlockIsFatal) {
    Rig rig(ReceiveKind::Short);
    rig.arrive(block(1, 128, BlockCheck::Crc16));
    auto bad = block(2, 128, BlockCheck::Crc16);
    bad[50] ^= 0xFF;
    for (int i = 0; i < 10; ++i) {
        rig.arrive(bad);
        // Long enough for the NAK to go out, so that the next bad block counts as a new error and
        // not as the tail of this one.
        rig.idle(200);
    }
    EXPECT_FALSE(rig.finish);
    EXPECT_EQ(rig.retries, std::vector<RetryReason>(10, RetryReason::Nak));
    // No idle time follows: the eleventh error ends the transfer as the block arrives, with a CAN
    // in place of a NAK.
    rig.arrive(bad);
    ASSERT_TRUE(rig.finish);
    EXPECT_EQ(rig.finish->end, TransferEnd::Error);
    EXPECT_EQ(rig.replies.back(), Can);
    EXPECT_EQ(std::count(rig.replies.begin(), rig.replies.end(), Can), 1);
}

TEST(XmodemReceiver, ErrorsOnSuccessiveBlocksNeverAddUp) {
    Rig rig(ReceiveKind::Short);
    for (int n = 1; n <= 30; ++n) {
        auto bad = block(static_cast<uint8_t>(n), 128, BlockCheck::Crc16);
        bad[20] ^= 1;
        rig.arrive(bad);
        // The NAK comes after 200 ms and the timeout 1000 ms later, so each block has two errors.
        // Thirty blocks make sixty, far over the limit of eleven unless a good block clears the
        // count.
        rig.idle(1300);  // refused, then a timeout
        rig.arrive(block(static_cast<uint8_t>(n), 128, BlockCheck::Crc16));
    }
    EXPECT_FALSE(rig.finish);
    EXPECT_EQ(rig.written, 30u * 128);
}

TEST(XmodemReceiver, SilenceOfOneSecondIsATimeoutAndElevenEndIt) {
    Rig rig(ReceiveKind::Short);
    rig.arrive(block(1, 128, BlockCheck::Crc16));
    rig.idle(996);
    EXPECT_TRUE(rig.retries.empty());
    rig.idle(4);
    EXPECT_EQ(rig.retries, std::vector<RetryReason>{RetryReason::Timeout});
    // Ten more silent seconds bring the total to eleven timeouts. The last one ends the transfer
    // and is not reported as a retry, which leaves ten in the list.
    rig.idle(10 * 1000);
    ASSERT_TRUE(rig.finish);
    EXPECT_EQ(rig.finish->end, TransferEnd::Error);
    EXPECT_EQ(rig.retries.size(), 10u);
}

TEST(XmodemReceiver, EscapeAndCarrierLoss) {
    struct Case {
        const char* name;
        Senses senses;
        TransferEnd end;
        bool alert;
        // Cancels sent through the transmit queue, which Rig counts apart from the replies.
        int queuedCancels;
    };
    const std::vector<Case> cases = {
        {"Escape", {true, true}, TransferEnd::UserAbort, false, 1},
        {"carrier lost", {false, false}, TransferEnd::NoCarrier, true, 0},
    };
    for (const auto& c : cases) {
        for (bool started : {false, true}) {
            Rig rig(ReceiveKind::Long);
            if (started)
                rig.arrive(block(1, 128, BlockCheck::Crc16));
            // One tick is enough: neither condition waits for a timeout, whether or not a block
            // has come before.
            rig.idle(4, c.senses);
            ASSERT_TRUE(rig.finish) << c.name;
            EXPECT_EQ(rig.finish->end, c.end) << c.name;
            EXPECT_EQ(rig.finish->alert, c.alert) << c.name;
            EXPECT_EQ(rig.queuedCancels, c.queuedCancels) << c.name;
        }
    }
}

}  // namespace
