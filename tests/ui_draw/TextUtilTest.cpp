// Number and text helpers as tables of bytes in and bytes out.

#include <gtest/gtest.h>

#include <string>

#include "ui/TextUtil.h"

namespace ui {
namespace {

// The pointer borrows the string's own storage, so the string must outlive the call. A temporary
// such as bytes("02f8") lasts until the end of the full expression, long enough for the parser to
// run inside it.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The explicit length keeps NUL bytes in the result and lets buffers without a terminator be
// compared.
std::string text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

TEST(TrimmedLength, Table) {
    const struct {
        std::string in;
        size_t want;
    } cases[] = {
        {"", 0},
        {"     ", 0},
        {std::string(6, '\0'), 0},
        {"ATZ  ", 3},
        {std::string("AT\0 \0", 5), 2},
        {"  x", 3},
        {std::string("a\0b  ", 5), 3},  // an inner NUL counts
        {"abc", 3},
    };
    // The size is passed along because some inputs hold NULs. Blanks and NULs are both cut from
    // the end, in any mixture: the five bytes of "AT\0 \0" give 2, while leading blanks still
    // count, so "  x" gives 3.
    for (const auto& c : cases) EXPECT_EQ(trimmedLength(bytes(c.in), c.in.size()), c.want) << '"' << c.in << '"';
}

TEST(ParseDecimal5, Table) {
    const struct {
        std::string in;
        uint16_t want;
    } cases[] = {
        {"00000", 0},     {"00042", 42},    {"  125", 125},   {"125  ", 12500},
        {std::string("\0\0\0\0" "7", 5), 7}, {"65535", 65535}, {"65536", 0},  {"99999", 34463},
        {"1 2 3", 10203},
    };
    // Exactly five bytes are read, and a blank or NUL stands for the digit 0 wherever it is, so
    // "125  " is 12500 and "1 2 3" is 10203. The result wraps at 16 bits: 99999 - 65536 = 34463.
    for (const auto& c : cases) EXPECT_EQ(parseDecimal5(bytes(c.in)), c.want) << '"' << c.in << '"';
}

TEST(FormatDecimal5, Table) {
    const struct {
        uint16_t in;
        std::string want;
    } cases[] = {{0, "00000"}, {42, "00042"}, {9600, "09600"}, {65535, "65535"}};
    for (const auto& c : cases) {
        // The sixth byte is a guard holding a value that no digit has, so a terminator or a sixth
        // digit written by mistake would show.
        uint8_t out[6] = {0, 0, 0, 0, 0, 0xAA};
        formatDecimal5(c.in, out);
        EXPECT_EQ(text(out, 5), c.want);
        EXPECT_EQ(out[5], 0xAA);  // nothing past the five digits
        EXPECT_EQ(parseDecimal5(out), c.in);
    }
}

TEST(BlankLeadingZeros, Table) {
    const struct {
        std::string in, want;
    } cases[] = {
        {"00042", "   42"}, {"00000", "    0"}, {"12000", "12000"}, {"0", "0"}, {"", ""}, {"00100", "  100"},
    };
    // The last digit stays even when it is zero, so "00000" keeps one 0. Zeros after the first
    // other digit stay too, and an empty string is passed with length 0.
    for (const auto& c : cases) {
        std::string s = c.in;
        blankLeadingZeros(reinterpret_cast<uint8_t*>(s.data()), s.size());
        EXPECT_EQ(s, c.want) << c.in;
    }
}

TEST(LeftJustifyDigits, Table) {
    const struct {
        std::string in, digits;
    } cases[] = {
        {"00120", "120"}, {"00000", "0"}, {"12345", "12345"}, {"00009", "9"}, {"0", "0"},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        const size_t n = leftJustifyDigits(reinterpret_cast<uint8_t*>(s.data()), s.size());
        ASSERT_EQ(n, c.digits.size()) << c.in;
        // Only the first n bytes are compared; what the call leaves behind them is not laid down
        // here.
        EXPECT_EQ(s.substr(0, n), c.digits) << c.in;
    }
}

TEST(FormatDecimal14, Table) {
    const struct {
        uint16_t high, low;
        std::string want;
    } cases[] = {
        {0, 0, "00000000000000"},
        {0, 65535, "00000000065535"},
        {1, 0, "00000000065536"},
        {0x0001, 0x86A0, "00000000100000"},
        {0xFFFF, 0xFFFF, "00004294967295"},
        {0x3B9A, 0xCA00, "00001000000000"},
    };
    // The two halves form one 32-bit number, high * 65536 + low: 1 and 0x86A0 give 65536 + 34464 =
    // 100000.
    for (const auto& c : cases) {
        const auto out = formatDecimal14(c.high, c.low);
        EXPECT_EQ(text(out.data(), out.size()), c.want);
    }
}

TEST(Hex4, FormatAndParseTables) {
    const struct {
        uint16_t value;
        std::string digits;
    } cases[] = {{0x03F8, "03F8"}, {0x02F8, "02F8"}, {0, "0000"}, {0xFFFF, "FFFF"}, {0xABCD, "ABCD"}};
    for (const auto& c : cases) {
        // There is room for four digits and no terminator, so the length is given again when they
        // are compared.
        uint8_t out[4];
        formatHex4(c.value, out);
        EXPECT_EQ(text(out, 4), c.digits);
        EXPECT_EQ(parseHex4(bytes(c.digits)), c.value) << c.digits;
    }
    // Lower case is not expected: "f" is not 0xF.
    EXPECT_NE(parseHex4(bytes("02f8")), 0x02F8);
}

// Builds a length byte, the words and a carriage return that the length does not count. The length
// must fit in one byte.
std::string tail(const std::string& words) {
    return std::string(1, static_cast<char>(words.size())) + words + "\r";
}

TEST(SplitCommandLine, Table) {
    const struct {
        std::string tail;
        std::vector<std::string> words;
    } cases[] = {
        {tail(""), {}},
        {tail("   "), {}},
        {tail(" /W"), {"/W"}},
        {tail("/w  phone   list"), {"/w", "phone", "list"}},
        {tail("a b c d e f"), {"a", "b", "c", "d", "e"}},
        {tail(std::string(100, 'x')), {std::string(79, 'x')}},
        // A length byte larger than the bytes given stops at the end.
        {std::string("\x7F" "ab cd", 6), {"ab", "cd"}},
        // Bytes after the carriage return are not part of the tail.
        {std::string("\x02" "ab\r" "cd", 6), {"ab"}},
        {std::string(), {}},
    };
    for (const auto& c : cases) {
        // The span ends with the bytes really present, whatever the length byte claims: in the
        // 0x7F case 127 are announced but only five follow. The empty string has not even a length
        // byte.
        const auto span = std::span<const uint8_t>(bytes(c.tail), c.tail.size());
        const CommandWords got = splitCommandLine(span);
        ASSERT_EQ(got.count, static_cast<int>(c.words.size())) << c.tail;
        for (size_t i = 0; i < c.words.size(); ++i) {
            const auto& slot = got.words[i];
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot.data())), c.words[i]);
            // Each slot keeps its last byte for the terminator, which is why 100 letters are cut
            // to 79.
            EXPECT_EQ(slot[79], 0);
        }
        // Slots without a word must read as empty strings.
        for (size_t i = c.words.size(); i < CommandWordsMax; ++i) EXPECT_EQ(got.words[i][0], 0);
    }
}

}  // namespace
}  // namespace ui
