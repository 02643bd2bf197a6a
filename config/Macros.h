#pragma once
// KAVRO.KEY: the ten function-key macros F1-F10, 256 bytes each in memory
// (blank-filled), stored as a plain text file of ten lines:
//
//   line k  macro k without its trailing blanks, then CR LF (0Dh 0Ah);
//           a blank macro is an empty line. No header, nothing else.
//
// Reading is more tolerant: a CR, an LF, or two of them in a row end a line;
// a line longer than 256 characters runs on into the next macro; what the
// file does not reach is blank.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "config/FileReplace.h"
#include "ui/TerminalLive.h"

namespace pc {
class Dos;
}
namespace serial {
class TxQueue;
}

namespace config {

inline constexpr size_t MacroCount = 10;
inline constexpr size_t MacroBytes = 256;
inline constexpr size_t MacroFileReadBytes = 3072;
// A function key does nothing while more than this waits to be sent.
inline constexpr uint16_t MacroQueueLimit = 800;

using MacroSet = std::array<std::array<uint8_t, MacroBytes>, MacroCount>;

// The set with every macro blank.
[[nodiscard]] MacroSet blankMacros();

// Parses file content over `macros`.
void parseMacroFile(std::span<const uint8_t> content, MacroSet& macros);
// The file content for `macros`.
[[nodiscard]] std::basic_string<uint8_t> formatMacroFile(const MacroSet& macros);

class Macros {
public:
    Macros() : m_macros(blankMacros()) {}

    // A missing or unreadable file keeps the blank macros.
    void loadMacros(pc::Dos& dos, std::string_view dosPath);
    // Writes the ten lines in place of the file; on failure the old file
    // stays as it was.
    [[nodiscard]] SaveResult saveMacros(pc::Dos& dos, std::string_view dosPath) const;

    // number 1..10
    std::span<const uint8_t, MacroBytes> macro(int number) const { return m_macros[number - 1]; }
    MacroSet& all() { return m_macros; }
    const MacroSet& all() const { return m_macros; }

private:
    MacroSet m_macros;
};

// What sending a macro needs from the program.
struct MacroLine {
    const serial::TxQueue& tx;
    ui::TerminalLive& terminalLive;
    // The modem-string sender ("^" and "~", CTS, local echo).
    std::function<void(std::span<const uint8_t>)> sendModemString;
};

// F-key `number` (1..10): ignored while more than 800 bytes are queued; the
// terminal keeps showing received data while the macro goes out.
void sendMacro(const Macros& macros, int number, const MacroLine& line);

}  // namespace config
