/*
 * Maps the int16_t codes of header and subpacket reads, frame types and ZResult values alike, to
 * the receiver's next step. Three switches without state cover the exchange before a file, the
 * headers of an open file and the end of a data subpacket. Their defaults differ: an offer counts
 * the code as unanswered, an open file fails, and data asks for the position again.
 */
#include "ZmodemReceiveSteps.h"

#include "ZmodemBytes.h"

namespace engine {

namespace {

// Must be constexpr, since its results serve as case labels.
constexpr int16_t frame(FrameType type) {
    return static_cast<int16_t>(type);
}

}  // namespace

OfferStep offerStepFor(int16_t header) {
    switch (header) {
        case frame(FrameType::Zsinit):
            return OfferStep::TakeAttention;
        case frame(FrameType::Zfile):
            return OfferStep::TakeFile;
        case frame(FrameType::Zfreecnt):
            return OfferStep::AnswerFreeSpace;
        case frame(FrameType::Zcommand):
            return OfferStep::TakeCommand;
        case frame(FrameType::Zcan):
        case ZResult::Rcdo:
            return OfferStep::Stop;
        case frame(FrameType::Zfin):
        case frame(FrameType::Zcompl):
            return OfferStep::Complete;
        default:
            return OfferStep::Unanswered;
    }
}

// The position matters for ZDATA and ZEOF alone. With 3072 bytes received, a ZEOF for 4096 does
// not end the file, because data is still owed.
FileStep fileStepFor(int16_t header, bool atReceivedPosition) {
    switch (header) {
        case frame(FrameType::Zfile):
            return FileStep::DropRepeatedOffer;
        case frame(FrameType::Znak):
        case ZResult::Timeout:
            return FileStep::Retry;
        case frame(FrameType::Zdata):
            return atReceivedPosition ? FileStep::ReceiveData : FileStep::RetryBadPosition;
        case frame(FrameType::Zeof):
            return atReceivedPosition ? FileStep::EndOfFile : FileStep::KeepReading;
        case ZResult::Error:
            return FileStep::RetryAfterError;
        default:
            return FileStep::Fail;
    }
}

DataStep dataStepFor(int16_t end) {
    switch (end) {
        case ZResult::GotCrcE:
            return DataStep::StoreThenHeader;
        case ZResult::GotCrcG:
            return DataStep::StoreThenNext;
        case ZResult::GotCrcQ:
            return DataStep::StoreAckThenNext;
        case ZResult::GotCrcW:
            return DataStep::StoreAckThenHeader;
        case ZResult::Zcan:
        case ZResult::Rcdo:
            return DataStep::Fail;
        case ZResult::Timeout:
            return DataStep::RetryTimeout;
        case ZResult::Error:
            return DataStep::RetryBadCrc;
        default:
            return DataStep::Resync;
    }
}

}  // namespace engine
