/*
 * Follows two configured strings and the fixed ZMODEM start in parallel, one received byte per
 * call to offer. The buffer length is the state: zero means idle, anything else a match in
 * progress. buildMatchStrings has to run before offer, because an unset string is recognised by
 * its leading blank.
 */
#include "transfer/AutostartMatcher.h"

#include <algorithm>

namespace transfer {
namespace {

constexpr uint8_t Blank = ' ';
constexpr uint8_t Caret = '^';

// Length without trailing blanks and NULs.
size_t trimmedLength(std::span<const uint8_t> text) {
    size_t n = text.size();
    while (n > 0 && (text[n - 1] == Blank || text[n - 1] == 0)) {
        --n;
    }
    return n;
}

// Turns "^M" into 0Dh (4Dh - 40h). A pair shrinks to one byte, so the result cannot outgrow the
// field, and blanks fill the rest.
std::array<uint8_t, MatchStringSize> resolveCarets(std::span<const uint8_t> field) {
    std::array<uint8_t, MatchStringSize> out;
    out.fill(Blank);
    const size_t n = std::min(field.size(), MatchStringSize);
    size_t j = 0;
    for (size_t i = 0; i < n; ++i) {
        if (field[i] != Caret) {
            out[j++] = field[i];
        } else if (i + 1 < n) {
            out[j++] = static_cast<uint8_t>(field[++i] - 0x40);
        }
    }
    return out;
}

}  // namespace

void AutostartMatcher::buildMatchStrings(std::span<const uint8_t> autostart1,
                                         std::span<const uint8_t> autostart2) {
    m_strings[0] = resolveCarets(autostart1);
    m_strings[1] = resolveCarets(autostart2);
    // Measured after the carets are resolved: "^Mrz" counts as 3 characters, not 4.
    for (int i = 0; i < 2; ++i) {
        m_stringLength[i] = trimmedLength(m_strings[i]);
    }
    m_length = 0;
}

std::vector<uint8_t> AutostartMatcher::firstCharacters() const {
    std::vector<uint8_t> first;
    for (const auto& string : m_strings) {
        if (string[0] != Blank) {
            first.push_back(string[0]);
        }
    }
    return first;
}

// True means only that the bytes so far agree with the string's beginning; offer compares the
// lengths to see whether it is complete. A string that fails stays out until the next match
// begins.
bool AutostartMatcher::stillPossible(int which) {
    const size_t length = m_stringLength[which];
    if (length < m_length ||
        !std::equal(m_buffer.begin(), m_buffer.begin() + m_length, m_strings[which].begin())) {
        m_impossible[which] = true;
        return false;
    }
    return true;
}

AutostartStep AutostartMatcher::offer(uint8_t byte) {
    if (m_length == 0) {
        // The blank tests keep a received space from starting a match on an unset string.
        const bool trigger = byte == ZmodemStart[0] ||
                             (m_strings[0][0] != Blank && byte == m_strings[0][0]) ||
                             (m_strings[1][0] != Blank && byte == m_strings[1][0]);
        if (!trigger) {
            return {};
        }
        m_buffer[0] = byte;
        m_length = 1;
        m_impossible = {false, false};
        return {AutostartAction::Shown};
    }
    // No string is longer than the buffer, so a full buffer has ended every
    // match but the longest, which was decided at its last byte.
    if (m_length == m_buffer.size()) {
        m_length = 0;
        return {};
    }
    m_buffer[m_length++] = byte;
    // The first string wins if both complete on the same byte, and both go before the ZMODEM
    // start, so a string equal to it selects the external protocol.
    for (int which = 0; which < 2; ++which) {
        if (!m_impossible[which] && stillPossible(which) && m_stringLength[which] == m_length) {
            m_length = 0;
            return {AutostartAction::ExternalDownload, static_cast<uint8_t>(which + 1)};
        }
    }
    if (m_length <= ZmodemStart.size() &&
        std::equal(m_buffer.begin(), m_buffer.begin() + m_length, ZmodemStart.begin())) {
        if (m_length == ZmodemStart.size()) {
            m_length = 0;
            return {AutostartAction::ZmodemDownload};
        }
        return {AutostartAction::Shown};
    }
    // Nothing can match any more, so this byte goes back to the terminal; those before it were
    // already reported as Shown.
    if (m_impossible[0] && m_impossible[1]) {
        m_length = 0;
        return {};
    }
    return {AutostartAction::Shown};
}

}  // namespace transfer
