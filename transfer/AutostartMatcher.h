#pragma once
// The autostart matcher: watches received bytes for the two Autostart
// Strings of the external protocols and for the start of a ZMODEM sender's
// ZRQINIT header (CAN 'B' '0' '0'). Pure decisions: the caller shows the
// bytes it is told to and starts what a match asks for.
//
// A match starts on CAN or on the first character of a string that is set.
// Nothing is decided on that first byte; after it each byte is appended and
// a string drops out as soon as the bytes so far differ from it or run past
// its length. While any string (or the ZMODEM start) can still match, every
// byte is taken and shown as a character, control bytes too.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace transfer {

inline constexpr size_t MatchStringSize = 20;
inline constexpr std::array<uint8_t, 4> ZmodemStart = {0x18, 'B', '0', '0'};

enum class AutostartAction : uint8_t {
    HandedBack,        // not part of a match: the terminal handles the byte
    Shown,             // part of a match in progress: show it as a character
    ExternalDownload,  // show it; a string matched: run that protocol's download
    ZmodemDownload,    // show it; the ZMODEM start matched
};

struct AutostartStep {
    AutostartAction action = AutostartAction::HandedBack;
    uint8_t selector = 0;  // 1 or 2 for ExternalDownload
};

class AutostartMatcher {
public:
    // The two 20-character Autostart Strings of the settings, with "^c"
    // read as the control character c - 40h; a '^' in the last position
    // is dropped.
    void buildMatchStrings(std::span<const uint8_t> autostart1,
                           std::span<const uint8_t> autostart2);

    [[nodiscard]] AutostartStep offer(uint8_t byte);
    // Ends a match in progress. A transfer takes the line between the bytes
    // before it and those after it, so a start cut off by a transfer must not
    // be completed by the text that follows it.
    void reset() { m_length = 0; }

    bool matching() const { return m_length != 0; }
    // Whether either Autostart String is set.
    bool anyStringSet() const { return m_stringLength[0] != 0 || m_stringLength[1] != 0; }
    // Besides CAN, the bytes that start a match: the first characters of
    // the match strings that are not blank.
    [[nodiscard]] std::vector<uint8_t> firstCharacters() const;
    std::span<const uint8_t> matchString(int which) const {
        return std::span(m_strings[which]).first(m_stringLength[which]);
    }

private:
    // Checks string `which` against the buffer; true when it has matched.
    bool stillPossible(int which);

    std::array<std::array<uint8_t, MatchStringSize>, 2> m_strings{};
    std::array<size_t, 2> m_stringLength{};
    std::array<uint8_t, MatchStringSize> m_buffer{};
    size_t m_length = 0;
    std::array<bool, 2> m_impossible{};
};

}  // namespace transfer
