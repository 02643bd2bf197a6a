/*
 * Collects a modem's answer byte by byte into a line and compares it with the configured texts.
 * take() drops everything up to the first carriage return, skips line ends and NULs, then gathers
 * text until a carriage return or a full line; matchResult() classifies what it returned.
 */
#include "phonebook/ResultLine.h"

#include <algorithm>

#include "config/ConfigRecord.h"
#include "ui/TextUtil.h"

namespace phonebook {
namespace {

constexpr uint8_t CarriageReturn = 0x0D;
constexpr uint8_t LineFeed = 0x0A;

bool startsWith(const ResultText& line, std::span<const uint8_t> text) {
    const size_t n = ui::trimmedLength(text.data(), text.size());
    // An empty configured text matches nothing; otherwise it would fit every line. "CONNECT" also
    // matches "CONNECT 2400".
    if (n == 0 || n > line.size()) {
        return false;
    }
    return std::equal(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), line.begin());
}

}  // namespace

std::optional<ResultText> ResultLineReader::take(uint8_t byte) {
    switch (m_phase) {
    case ReaderPhase::Echo:
        if (byte == CarriageReturn) {
            m_phase = ReaderPhase::Leading;
        }
        return std::nullopt;
    case ReaderPhase::Leading:
        if (byte == CarriageReturn || byte == LineFeed || byte == 0) {
            return std::nullopt;
        }
        m_line.fill(0);
        m_line[0] = byte;
        m_stored = 1;
        m_phase = ReaderPhase::Collecting;
        return std::nullopt;
    case ReaderPhase::Collecting:
        // A full line ends with the next byte, which is dropped.
        if (byte == CarriageReturn || m_stored == ResultLineLength) {
            // The phase stays Collecting, so nextLine() has to be called before the next line is
            // read.
            return m_line;
        }
        m_line[m_stored++] = byte;
        return std::nullopt;
    }
    return std::nullopt;
}

void ResultLineReader::nextLine() {
    // Goes to Leading, as the echo is awaited only once.
    m_phase = ReaderPhase::Leading;
    m_stored = 0;
    m_line.fill(0);
}

ResultKind matchResult(const ResultText& line, const config::ConfigRecord& record) {
    // Connect texts are tried first and win if both kinds fit.
    for (int n = 0; n < 4; ++n) {
        if (startsWith(line, record.connectString(n))) {
            return ResultKind::Connect;
        }
    }
    for (int n = 0; n < 4; ++n) {
        if (startsWith(line, record.busyString(n))) {
            return ResultKind::Busy;
        }
    }
    return ResultKind::None;
}

}  // namespace phonebook
