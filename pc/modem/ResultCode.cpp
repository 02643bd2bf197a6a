/*
 * Builds the text a DTE receives for a result code or an information line. A result is first
 * folded to what the X level allows, then written as a number or as words, with the line rate
 * added to CONNECT from X1 up.
 */
#include "pc/modem/ResultCode.h"

#include <array>

namespace pc::modem {

namespace {

struct ConnectRate {
    uint32_t rateBitsPerSecond;
    int number;
};

// Numeric CONNECT codes for the rates a DTE is usually set to.
constexpr std::array<ConnectRate, 12> ConnectRates{{
    {300, 1},
    {1200, 5},
    {2400, 10},
    {4800, 11},
    {9600, 12},
    {7200, 13},
    {12000, 14},
    {14400, 15},
    {19200, 16},
    {38400, 17},
    {57600, 18},
    {115200, 19},
}};

const char* wordsFor(ResultCode code) {
    switch (code) {
        case ResultCode::Ok:
            return "OK";
        case ResultCode::Connect:
            return "CONNECT";
        case ResultCode::Ring:
            return "RING";
        case ResultCode::NoCarrier:
            return "NO CARRIER";
        case ResultCode::Error:
            return "ERROR";
        case ResultCode::NoDialtone:
            return "NO DIALTONE";
        case ResultCode::Busy:
            return "BUSY";
        case ResultCode::NoAnswer:
            return "NO ANSWER";
    }
    return "ERROR";
}

int connectNumber(uint32_t rateBitsPerSecond) {
    for (const auto& entry : ConnectRates) {
        if (entry.rateBitsPerSecond == rateBitsPerSecond) {
            return entry.number;
        }
    }
    // A rate outside the table, such as 31200, is reported as the plain CONNECT number, 1.
    return static_cast<int>(ResultCode::Connect);
}

}  // namespace

ResultCode codeForLevel(ResultCode code, uint8_t xLevel) {
    switch (code) {
        case ResultCode::NoDialtone:
            // NO DIALTONE passes at X2 and from X4 up; X3 reports BUSY but folds this one.
            return (xLevel == 2 || xLevel >= 4) ? code : ResultCode::NoCarrier;
        case ResultCode::Busy:
            return xLevel >= 3 ? code : ResultCode::NoCarrier;
        case ResultCode::NoAnswer:
            return xLevel >= 2 ? code : ResultCode::NoCarrier;
        default:
            return code;
    }
}

std::string formatResult(ResultCode code, uint32_t rateBitsPerSecond, const ResultStyle& style) {
    if (style.quiet) {
        return {};
    }
    // Folding comes before the choice of form, so numbers and words always agree: BUSY at X2 gives
    // "3" or "NO CARRIER".
    code = codeForLevel(code, style.xLevel);
    const bool withRate = code == ResultCode::Connect && style.xLevel >= 1;
    if (!style.verbose) {
        // CONNECT at 9600 gives "12" and a CR at X4, but "1" and a CR at X0. With words, X4 gives
        // "CONNECT 9600" between two CR LF pairs.
        const int number = withRate ? connectNumber(rateBitsPerSecond) : static_cast<int>(code);
        return std::to_string(number) + "\r";
    }
    std::string text = "\r\n";
    text.append(wordsFor(code));
    if (withRate) {
        text.push_back(' ');
        text.append(std::to_string(rateBitsPerSecond));
    }
    text.append("\r\n");
    return text;
}

std::string formatInfo(const std::string& text, const ResultStyle& style) {
    // Numeric style drops only the leading CR LF. The quiet setting is not looked at, so an
    // information line is still produced under Q1.
    std::string line = style.verbose ? "\r\n" : "";
    line.append(text);
    line.append("\r\n");
    return line;
}

}  // namespace pc::modem
