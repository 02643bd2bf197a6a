#pragma once
// Hayes result codes: their numbers, their words, and how the X level and
// V/Q settings shape what the DTE is sent.

#include <cstdint>
#include <string>

namespace pc::modem {

enum class ResultCode : uint8_t {
    Ok = 0,
    Connect = 1,
    Ring = 2,
    NoCarrier = 3,
    Error = 4,
    NoDialtone = 6,
    Busy = 7,
    NoAnswer = 8,
};

struct ResultStyle {
    bool verbose = true;  // V1: words, V0: numbers
    bool quiet = false;   // Q1: no result codes at all
    uint8_t xLevel = 4;   // X0..X4: which codes are told apart
};

// The code the X level lets through (BUSY and NO DIALTONE fold into
// NO CARRIER at the lower levels).
[[nodiscard]] ResultCode codeForLevel(ResultCode code, uint8_t xLevel);

// The full text sent to the DTE for a result, "" when quiet. rateBitsPerSecond
// is used for CONNECT (X1 and up name the rate).
[[nodiscard]] std::string formatResult(ResultCode code, uint32_t rateBitsPerSecond,
                                       const ResultStyle& style);

// An information line (I0, Sn?), framed like a verbal or numeric result.
[[nodiscard]] std::string formatInfo(const std::string& text, const ResultStyle& style);

}  // namespace pc::modem
