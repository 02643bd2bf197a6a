#pragma once
// Code page 437, the character set of the PC's ROM font: the mapping of its
// upper half (80h..FFh) to Unicode, for typed text and for script texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

// The CP437 byte for a Unicode character, if CP437 has it (ASCII maps to itself).
std::optional<uint8_t> cp437FromUnicode(char32_t character);
char32_t unicodeFromCp437(uint8_t byte);

// UTF-8 text to CP437 bytes; characters CP437 lacks (and broken UTF-8) become '?'.
std::string utf8ToCp437(std::string_view utf8);
std::string cp437ToUtf8(std::string_view bytes);

}  // namespace pc
