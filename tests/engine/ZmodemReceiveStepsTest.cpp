// The receiver's decisions as full tables: every header type and code a
// header reader returns, and every end a subpacket reader returns.

#include <gtest/gtest.h>

#include "engine/ZmodemReceiveSteps.h"

namespace engine {
namespace {

// Frame types 0..18, then the codes: GOTCAN 110h, ERROR -1, TIMEOUT -2,
// RCDO -3.
constexpr int16_t Codes[] = {0,  1,  2,  3,  4,  5,  6,  7,     8,  9,  10, 11,
                             12, 13, 14, 15, 16, 17, 18, 0x110, -1, -2, -3};

TEST(ZmodemReceiveSteps, WhileOffering) {
    using S = OfferStep;
    const OfferStep expected[] = {
        S::Unanswered,       // ZRQINIT: offer again
        S::Unanswered,       // ZRINIT
        S::TakeAttention,    // ZSINIT
        S::Unanswered,       // ZACK
        S::TakeFile,         // ZFILE
        S::Unanswered,       // ZSKIP
        S::Unanswered,       // ZNAK
        S::Unanswered,       // ZABORT
        S::Complete,         // ZFIN
        S::Unanswered,       // ZRPOS
        S::Unanswered,       // ZDATA
        S::Unanswered,       // ZEOF
        S::Unanswered,       // ZFERR
        S::Unanswered,       // ZCRC
        S::Unanswered,       // ZCHALLENGE
        S::Complete,         // ZCOMPL
        S::Stop,             // ZCAN
        S::AnswerFreeSpace,  // ZFREECNT
        S::TakeCommand,      // ZCOMMAND
        S::Unanswered,       // GOTCAN never comes from a header reader
        S::Unanswered,       // ERROR
        S::Unanswered,       // TIMEOUT
        S::Stop,             // RCDO
    };
    for (size_t i = 0; i < std::size(Codes); ++i) {
        EXPECT_EQ(offerStepFor(Codes[i]), expected[i]) << Codes[i];
    }
}

TEST(ZmodemReceiveSteps, WhileAFileIsOpen) {
    using S = FileStep;
    struct Row {
        FileStep atPosition;
        FileStep elsewhere;
    };
    const Row expected[] = {
        {S::Fail, S::Fail},                            // ZRQINIT
        {S::Fail, S::Fail},                            // ZRINIT
        {S::Fail, S::Fail},                            // ZSINIT
        {S::Fail, S::Fail},                            // ZACK
        {S::DropRepeatedOffer, S::DropRepeatedOffer},  // ZFILE
        {S::Fail, S::Fail},                            // ZSKIP
        {S::Retry, S::Retry},                          // ZNAK
        {S::Fail, S::Fail},                            // ZABORT
        {S::Fail, S::Fail},                            // ZFIN
        {S::Fail, S::Fail},                            // ZRPOS
        {S::ReceiveData, S::RetryBadPosition},         // ZDATA
        {S::EndOfFile, S::KeepReading},                // ZEOF
        {S::Fail, S::Fail},                            // ZFERR
        {S::Fail, S::Fail},                            // ZCRC
        {S::Fail, S::Fail},                            // ZCHALLENGE
        {S::Fail, S::Fail},                            // ZCOMPL
        {S::Fail, S::Fail},                            // ZCAN
        {S::Fail, S::Fail},                            // ZFREECNT
        {S::Fail, S::Fail},                            // ZCOMMAND
        {S::Fail, S::Fail},                            // GOTCAN
        {S::RetryAfterError, S::RetryAfterError},      // ERROR
        {S::Retry, S::Retry},                          // TIMEOUT
        {S::Fail, S::Fail},                            // RCDO
    };
    for (size_t i = 0; i < std::size(Codes); ++i) {
        EXPECT_EQ(fileStepFor(Codes[i], true), expected[i].atPosition) << Codes[i];
        EXPECT_EQ(fileStepFor(Codes[i], false), expected[i].elsewhere) << Codes[i];
    }
}

TEST(ZmodemReceiveSteps, AfterASubpacket) {
    using S = DataStep;
    struct Row {
        int16_t end;
        DataStep step;
        bool stores;
        bool acknowledges;
    };
    const Row rows[] = {
        {0x168, S::StoreThenHeader, true, false},    // ZCRCE
        {0x169, S::StoreThenNext, true, false},      // ZCRCG
        {0x16A, S::StoreAckThenNext, true, true},    // ZCRCQ
        {0x16B, S::StoreAckThenHeader, true, true},  // ZCRCW
        {16, S::Fail, false, false},                 // ZCAN
        {-3, S::Fail, false, false},                 // RCDO
        {-2, S::RetryTimeout, false, false},         // TIMEOUT
        {-1, S::RetryBadCrc, false, false},          // ERROR
        {0x110, S::Resync, false, false},            // anything else
        {'A', S::Resync, false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(dataStepFor(row.end), row.step) << row.end;
        EXPECT_EQ(stores(row.step), row.stores) << row.end;
        EXPECT_EQ(acknowledges(row.step), row.acknowledges) << row.end;
    }
}

}  // namespace
}  // namespace engine
