#pragma once
// The receiver's decisions, free of I/O: what a header or a subpacket end
// asks the receiver to do next. The session (ZmodemReceiver) carries the
// steps out; tests check these against full tables.

#include <cstdint>

namespace engine {

// A header read while offering to receive (after sending ZRINIT or ZSKIP).
enum class OfferStep : uint8_t {
    TakeAttention,    // ZSINIT: its subpacket is the attention string
    TakeFile,         // ZFILE: its subpacket is the file information
    AnswerFreeSpace,  // ZFREECNT: ZACK with the free bytes
    TakeCommand,      // ZCOMMAND: acknowledged, never carried out
    Stop,             // ZCAN or carrier lost: handed up as it is
    Complete,         // ZFIN or ZCOMPL: the sender has nothing more
    Unanswered,       // anything else: offer again unless this try answered one
};
[[nodiscard]] OfferStep offerStepFor(int16_t header);

// A header read while a file is open and data is expected.
enum class FileStep : uint8_t {
    DropRepeatedOffer,  // ZFILE again: drop its subpacket, ask for the position again
    Retry,              // ZNAK or timeout: ask again, retries permitting
    RetryBadPosition,   // ZDATA elsewhere: "Bad position", attention, ask again
    RetryAfterError,    // a damaged header: attention, ask again
    ReceiveData,        // ZDATA at the received position
    EndOfFile,          // ZEOF at the received position
    KeepReading,        // ZEOF elsewhere: read the next header
    Fail,               // cancelled, carrier lost, or any other type
};
[[nodiscard]] FileStep fileStepFor(int16_t header, bool atReceivedPosition);

// What a data subpacket ended with.
enum class DataStep : uint8_t {
    StoreThenHeader,     // ZCRCE: a header follows
    StoreThenNext,       // ZCRCG: the frame goes on
    StoreAckThenNext,    // ZCRCQ: ZACK, the frame goes on
    StoreAckThenHeader,  // ZCRCW: ZACK, a header follows
    Fail,                // cancelled or carrier lost
    RetryTimeout,        // "<position> Timeout", ask again, retries permitting
    RetryBadCrc,         // "<position> Bad CRC", ask again, retries permitting
    Resync,              // anything else: ask for the position again
};
[[nodiscard]] DataStep dataStepFor(int16_t end);

// Both store steps that are followed by a ZACK.
[[nodiscard]] constexpr bool acknowledges(DataStep step) {
    return step == DataStep::StoreAckThenNext || step == DataStep::StoreAckThenHeader;
}
[[nodiscard]] constexpr bool stores(DataStep step) {
    return step == DataStep::StoreThenHeader || step == DataStep::StoreThenNext ||
           step == DataStep::StoreAckThenNext || step == DataStep::StoreAckThenHeader;
}

}  // namespace engine
