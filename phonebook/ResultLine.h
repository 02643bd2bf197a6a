#pragma once
// The modem's answer to a dial command, read from the received bytes: the
// echo of the command up to its carriage return, then result lines of at
// most 25 characters. Pure: bytes in, lines out, and the match of a line
// against the configured connect and busy strings.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace config {
class ConfigRecord;
}

namespace phonebook {

inline constexpr size_t ResultLineLength = 25;
using ResultText = std::array<uint8_t, ResultLineLength>;

enum class ReaderPhase : uint8_t {
    Echo,        // dropping the command's echo up to its carriage return
    Leading,     // dropping CR, LF and NUL before a line
    Collecting,  // storing the line
};

class ResultLineReader {
public:
    // Takes one received byte; a finished line when this byte ended it.
    [[nodiscard]] std::optional<ResultText> take(uint8_t byte);
    ReaderPhase phase() const { return m_phase; }
    // After a line that decided nothing: the next one.
    void nextLine();

private:
    ReaderPhase m_phase = ReaderPhase::Echo;
    ResultText m_line{};
    size_t m_stored = 0;
};

enum class ResultKind : uint8_t { None, Connect, Busy };

// Connect strings 1-4 first, then busy strings 1-4; a blank string is
// skipped; a string matches the start of the line byte for byte.
[[nodiscard]] ResultKind matchResult(const ResultText& line, const config::ConfigRecord& record);

}  // namespace phonebook
