#pragma once
// Conversions between numbers and the fixed-length, blank-padded texts the
// program stores and draws; the trimming rule; command-line splitting; and
// remembering and changing the current drive and directory. Texts are byte
// ranges (pointer and length), never terminated strings.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pc {
class Dos;
}

namespace ui {

// Length without the trailing blanks (20h) and NULs; 0 for an all-blank text.
[[nodiscard]] size_t trimmedLength(const uint8_t* text, size_t length);

// Five characters as a decimal number; blank and NUL count 0, the sum wraps
// modulo 65536 and other characters are taken by their code minus '0'.
[[nodiscard]] uint16_t parseDecimal5(const uint8_t* text);

// Five ASCII digits with leading zeros (42 -> "00042").
void formatDecimal5(uint16_t value, uint8_t* out);

// Leading "0"s become blanks, never the last character.
void blankLeadingZeros(uint8_t* digits, size_t length);

// Moves the digits after the leading zeros to the start and returns their
// count; all zeros give "0" and count 1. Bytes after the count are undefined.
[[nodiscard]] size_t leftJustifyDigits(uint8_t* digits, size_t length);

// high * 65536 + low as 14 ASCII digits with leading zeros.
[[nodiscard]] std::array<uint8_t, 14> formatDecimal14(uint16_t high, uint16_t low);

// Four upper-case hexadecimal digits with leading zeros.
void formatHex4(uint16_t value, uint8_t* out);

// Four hexadecimal capitals as a number, first character highest; each
// character counts its code - 30h, minus 7 more above 9. Not validated.
[[nodiscard]] uint16_t parseHex4(const uint8_t* text);

inline constexpr int CommandWordsMax = 5;
inline constexpr size_t CommandWordBytes = 80;

struct CommandWords {
    std::array<std::array<uint8_t, CommandWordBytes>, CommandWordsMax> words{};  // zero-filled
    int count = 0;
};

// Splits a DOS command tail (length byte, text, carriage return) into up to
// five blank-separated words; a word keeps at most 79 bytes so its slot stays
// NUL-terminated.
[[nodiscard]] CommandWords splitCommandLine(std::span<const uint8_t> commandTail);

// Remembers and restores the current drive and directory.
class DirectoryKeeper {
public:
    void saveCurrentDirectory(const pc::Dos& dos);
    void restoreCurrentDirectory(pc::Dos& dos) const;

private:
    char m_drive = 'C';
    std::string m_directory;  // without drive and leading "\"
};

// Changes to the directory named by the text (trailing blanks cut, at most 79
// bytes); "X:" in front selects drive X first (capital letters only). Failures
// are ignored, as the callers check the directory afterwards themselves.
void changeToDirectory(pc::Dos& dos, const uint8_t* text, size_t length);

}  // namespace ui
