/*
 * Converts between numbers and fixed-width digit fields, trims and justifies such fields, and
 * splits a command tail into words. The functions share no state. Those with a fixed width read or
 * write exactly that many bytes, so the caller must supply a buffer of that size.
 */
#include "ui/TextUtil.h"

#include <algorithm>

namespace ui {

namespace {

constexpr uint8_t Blank = 0x20;
constexpr uint8_t Nul = 0x00;
constexpr uint8_t CarriageReturn = 0x0D;
constexpr char HexDigits[] = "0123456789ABCDEF";

}  // namespace

size_t trimmedLength(const uint8_t* text, size_t length) {
    while (length > 0 && (text[length - 1] == Blank || text[length - 1] == Nul)) --length;
    return length;
}

uint16_t parseDecimal5(const uint8_t* text) {
    // Weights go by position, so the number must be right-aligned: "   42" gives 42 but "42   "
    // gives 42000. "99999" wraps to 34463.
    constexpr uint16_t Weights[5] = {10000, 1000, 100, 10, 1};
    uint16_t sum = 0;
    for (int i = 0; i < 5; ++i) {
        const uint8_t c = text[i];
        if (c == Blank || c == Nul) continue;
        const auto digit = static_cast<uint16_t>(c - '0');
        sum = static_cast<uint16_t>(sum + digit * Weights[i]);
    }
    return sum;
}

void formatDecimal5(uint16_t value, uint8_t* out) {
    for (int i = 4; i >= 0; --i) {
        out[i] = static_cast<uint8_t>('0' + value % 10);
        value = static_cast<uint16_t>(value / 10);
    }
}

void blankLeadingZeros(uint8_t* digits, size_t length) {
    // The bound i + 1 < length spares the last digit and also copes with length 0: "00000" becomes
    // four blanks and "0".
    for (size_t i = 0; i + 1 < length && digits[i] == '0'; ++i) digits[i] = Blank;
}

size_t leftJustifyDigits(uint8_t* digits, size_t length) {
    size_t first = 0;
    while (first < length && digits[first] == '0') ++first;
    if (first == length) {
        if (length > 0) digits[0] = '0';
        return length > 0 ? 1 : 0;
    }
    const size_t count = length - first;
    // "00420" has two leading zeros, so its last three digits move to the front and the count is
    // 3.
    std::copy(digits + first, digits + length, digits);
    return count;
}

std::array<uint8_t, 14> formatDecimal14(uint16_t high, uint16_t low) {
    // At most 4294967295, which is ten digits, so the first four are always zeros.
    uint64_t value = (uint64_t{high} << 16) | low;
    std::array<uint8_t, 14> out{};
    for (int i = 13; i >= 0; --i) {
        out[static_cast<size_t>(i)] = static_cast<uint8_t>('0' + value % 10);
        value /= 10;
    }
    return out;
}

void formatHex4(uint16_t value, uint8_t* out) {
    for (int i = 3; i >= 0; --i) {
        out[i] = static_cast<uint8_t>(HexDigits[value & 0xF]);
        value = static_cast<uint16_t>(value >> 4);
    }
}

uint16_t parseHex4(const uint8_t* text) {
    uint16_t value = 0;
    for (int i = 0; i < 4; ++i) {
        auto nibble = static_cast<uint8_t>(text[i] - 0x30);
        // 'A' is 41h: less 30h it is 17, which is above 9, and less 7 gives 10.
        if (nibble > 9) nibble = static_cast<uint8_t>(nibble - 7);
        // Not masked: a character outside 0-9 and A-F spills into the
        // next digit, as the unchecked conversion always has.
        value = static_cast<uint16_t>(value * 16 + nibble);
    }
    return value;
}

CommandWords splitCommandLine(std::span<const uint8_t> commandTail) {
    CommandWords result;
    if (commandTail.empty()) return result;
    // The length byte, then the text and its closing carriage return; a tail
    // cut short by the caller ends where its bytes end.
    const size_t end = std::min(commandTail.size(), size_t{commandTail[0]} + 2);
    size_t i = 1;
    while (result.count < CommandWordsMax) {
        while (i < end && commandTail[i] == Blank) ++i;
        if (i >= end || commandTail[i] == CarriageReturn) break;
        auto& slot = result.words[static_cast<size_t>(result.count)];
        size_t n = 0;
        while (i < end && commandTail[i] != Blank && commandTail[i] != CarriageReturn) {
            // Bytes past the 79th are dropped but still passed over, so they do not start another
            // word.
            if (n < CommandWordBytes - 1) slot[n++] = commandTail[i];
            ++i;
        }
        ++result.count;
    }
    return result;
}

}  // namespace ui
