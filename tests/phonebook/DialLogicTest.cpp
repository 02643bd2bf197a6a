// The dialer's pure parts: the result-line reader over modem byte streams,
// matching against the configured strings, the settings a call uses; and
// the phone book list's paging and its LastCall column.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/ConfigRecord.h"
#include "phonebook/DialSettings.h"
#include "phonebook/EntryEditor.h"
#include "phonebook/ListPaging.h"
#include "phonebook/PhoneBookList.h"
#include "phonebook/ResultLine.h"

namespace {

using namespace phonebook;

// Fixed-size fields come padded with NULs or blanks, so both are cut from the end before comparing
// with a literal. Blanks inside the text stay, as in "CONNECT 2400", and a field of nothing but
// padding gives an empty string.
std::string text(std::span<const uint8_t> line) {
    std::string s(line.begin(), line.end());
    while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.pop_back();
    return s;
}

// Every line the reader gives for a stream, each decided or not by the
// built-in strings; a line that decides nothing lets the next one start.
struct ReadLine {
    // The text is held after trimming, so expected lines are written without padding. The
    // defaulted comparison lets EXPECT_EQ compare whole vectors, text and kind together.
    std::string line;
    ResultKind kind;
    bool operator==(const ReadLine&) const = default;
};

// Feeds the stream a byte at a time, as a modem would deliver it, and stops at the first line that
// matches a connect or busy string. `left` receives the number of bytes not yet handed to the
// reader, 0 when the stream ends undecided.
std::vector<ReadLine> readAll(std::string_view stream, const config::ConfigRecord& record, size_t& left) {
    ResultLineReader reader;
    std::vector<ReadLine> lines;
    size_t i = 0;
    for (; i < stream.size(); ++i) {
        if (auto line = reader.take(static_cast<uint8_t>(stream[i]))) {
            const ResultKind kind = matchResult(*line, record);
            lines.push_back({text(*line), kind});
            if (kind != ResultKind::None) {
                // The break skips the loop's own increment, so the byte that completed the line is
                // counted here; without this, `left` would be one too high.
                ++i;
                break;
            }
            // text() has already copied the line into a string, so the reader may start over here.
            reader.nextLine();
        }
    }
    left = stream.size() - i;
    return lines;
}

// The stream is a std::string, not a C string, because one case carries NUL bytes.
struct StreamCase {
    const char* name;
    std::string stream;
    std::vector<ReadLine> lines;
    size_t left = 0;  // bytes after the deciding line, for the terminal
};

class ResultStream : public testing::TestWithParam<StreamCase> {};

TEST_P(ResultStream, GivesTheLinesAndTheDecision) {
    const StreamCase& c = GetParam();
    // Left as constructed, so the built-in strings decide. The call to readAll must come before
    // the check of `left`, which it fills in.
    config::ConfigRecord record;
    size_t left = 0;
    EXPECT_EQ(readAll(c.stream, record, left), c.lines);
    EXPECT_EQ(left, c.left);
}

// 26 letters and 4 digits: the first 25 characters end at Y, Z is the one dropped, and "1234"
// remains for the next line.
const std::string Thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";

// A line is complete at its CR, so the LF after it is still unread: a `left` of 1 is that LF, and
// the 8 of EchoThenConnect are the LF and the 7 letters of "Welcome". The echo up to the first CR
// gives no line, nor do the CR and LF that follow it. The stream with NULs needs its length of 13
// spelled out, or the string would end at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Modem, ResultStream,
    testing::Values(
        StreamCase{"EchoThenConnect", "ATDT127.0.0.1:23\r\r\nCONNECT 2400\r\nWelcome", {{"CONNECT 2400", ResultKind::Connect}}, 8},
        StreamCase{"CarrierConnects", "ATDT1\r\r\nCARRIER 9600\r\n", {{"CARRIER 9600", ResultKind::Connect}}, 1},
        // A modem that echoes nothing: the CR before its result ends the echo.
        StreamCase{"NoEcho", "\r\nBUSY\r\n", {{"BUSY", ResultKind::Busy}}, 1},
        StreamCase{"NoDialtoneRedials", "ATD\r\r\nNO DIALTONE\r\n", {{"NO DIALTONE", ResultKind::Busy}}, 1},
        StreamCase{"NoCarrierRedials", "ATD\r\r\nNO CARRIER\r\n", {{"NO CARRIER", ResultKind::Busy}}, 1},
        StreamCase{"RingAndOkIgnored", "ATD\r\r\nRING\r\n\r\nOK\r\nCONNECT\r",
                   {{"RING", ResultKind::None}, {"OK", ResultKind::None}, {"CONNECT", ResultKind::Connect}}, 0},
        StreamCase{"NulsBeforeALineDropped", std::string("ATD\r\0\0\n\nBUSY\r", 13), {{"BUSY", ResultKind::Busy}}, 0},
        // 25 characters are kept, the 26th dropped, the rest is the next line.
        StreamCase{"ThirtyCharacters", "ATD\r" + Thirty + "\r\nBUSY\r",
                   {{Thirty.substr(0, 25), ResultKind::None}, {"1234", ResultKind::None}, {"BUSY", ResultKind::Busy}}, 0},
        StreamCase{"TwentyFiveThenCarriageReturn", "ATD\r" + Thirty.substr(0, 25) + "\rBUSY\r",
                   {{Thirty.substr(0, 25), ResultKind::None}, {"BUSY", ResultKind::Busy}}, 0}),
    [](const testing::TestParamInfo<StreamCase>& p) { return std::string(p.param.name); });

// Overwrites the n-th string of a block, counted from 0, through a view into the record. Blanks go
// in first so that nothing of the old string remains behind a shorter one; an empty `s` makes the
// string blank. `s` must not be longer than ResultStringSize, as the copy has no limit of its own.
void setString(config::ConfigRecord& record, const config::ConfigField& block, int n, std::string_view s) {
    auto field = record.field(block).subspan(static_cast<size_t>(n) * config::ResultStringSize, config::ResultStringSize);
    std::fill(field.begin(), field.end(), uint8_t{' '});
    std::copy(s.begin(), s.end(), field.begin());
}

// Builds a line as matchResult takes it: text longer than the buffer is cut, and the rest of a
// shorter one stays zero.
ResultText line(std::string_view s) {
    ResultText t{};
    std::copy_n(s.begin(), std::min(s.size(), t.size()), t.begin());
    return t;
}

TEST(ResultMatch, CaseMattersAndBlankStringsAreSkipped) {
    config::ConfigRecord record;
    setString(record, config::Field::ConnectStrings, 0, "connect");
    setString(record, config::Field::ConnectStrings, 1, "");
    EXPECT_EQ(matchResult(line("CONNECT 1200"), record), ResultKind::None);
    // The configured string is shorter than the line, so text after the matching part does not
    // prevent a match.
    EXPECT_EQ(matchResult(line("connect 1200"), record), ResultKind::Connect);
    // A blank line matches no blank string.
    EXPECT_EQ(matchResult(line(""), record), ResultKind::None);
    // Connect strings are tried before busy strings.
    setString(record, config::Field::BusyStrings, 0, "conn");
    // Both "connect" and "conn" fit this line, so only the order of trying decides. The next line,
    // "conn", is too short for the connect string and falls through to the busy one.
    EXPECT_EQ(matchResult(line("connect"), record), ResultKind::Connect);
    EXPECT_EQ(matchResult(line("conn"), record), ResultKind::Busy);
    // A string longer than the line's text does not match it.
    EXPECT_EQ(matchResult(line("BUS"), record), ResultKind::None);
}

// A position is the entry number shown in the top row and the row of the bar, both counted from 1.
// With 14 rows and 500 entries the top goes no further than 487.
struct PagingCase {
    const char* name;
    ListPosition from;
    ListKey key;
    ListPosition to;
    bool redraw;
};

class ListPaging : public testing::TestWithParam<PagingCase> {};

// In these cases a redraw is expected exactly when the top entry changes; a bar moving within the
// page, or a key with nowhere to go, needs none.
TEST_P(ListPaging, Moves) {
    const PagingCase& c = GetParam();
    const ListMove move = moveList(c.from, c.key);
    EXPECT_EQ(move.position, c.to);
    EXPECT_EQ(move.redrawRows, c.redraw);
}

// A page step is 13, one less than the rows shown, so one entry stays in view: from top 1 the next
// top is 14. Steps are clamped at both ends, 480 + 13 giving 487 and 10 - 13 giving 1, and the bar
// keeps its row.
INSTANTIATE_TEST_SUITE_P(
    Keys, ListPaging,
    testing::Values(PagingCase{"EndShowsTheLastSlot", {1, 3}, ListKey::End, {487, 14}, true},
                    PagingCase{"DownAtTheLastSlotStays", {487, 14}, ListKey::Down, {487, 14}, false},
                    PagingCase{"PageDownFrom480", {480, 5}, ListKey::PageDown, {487, 5}, true},
                    PagingCase{"PageDownFrom1", {1, 5}, ListKey::PageDown, {14, 5}, true},
                    PagingCase{"PageUpFrom10", {10, 7}, ListKey::PageUp, {1, 7}, true},
                    PagingCase{"PageUpFrom100", {100, 7}, ListKey::PageUp, {87, 7}, true},
                    PagingCase{"HomeFromAnywhere", {300, 9}, ListKey::Home, {1, 1}, true},
                    PagingCase{"UpMovesTheBar", {20, 2}, ListKey::Up, {20, 1}, false},
                    PagingCase{"UpAtTheTopRowScrolls", {20, 1}, ListKey::Up, {19, 1}, true},
                    PagingCase{"UpAtTheFirstSlotStays", {1, 1}, ListKey::Up, {1, 1}, false},
                    PagingCase{"DownAtTheBottomRowScrolls", {20, 14}, ListKey::Down, {21, 14}, true}),
    [](const testing::TestParamInfo<PagingCase>& p) { return std::string(p.param.name); });

// slot() counts from 0: top 487 with the bar in row 14 is entry 487 + 14 - 1 = 500, hence slot
// 499.
TEST(ListPagingSlot, EndHighlightsSlot500) {
    EXPECT_EQ(moveList({}, ListKey::End).position.slot(), 499);
}

TEST(DialSettings, BadBytesOfADamagedEntryTakeTheirBuiltInValues) {
    PhoneEntry entry;
    // Each of the seven values is out of range here. Default-Settings must be No, or the entry's
    // own values would not be looked at.
    setEntryComm(entry, {5, 0, 6, 3, 9, 4, 200});
    entry.setDefaultSettings(DefaultSettingsNo);
    const config::ConfigRecord record;
    EXPECT_EQ(dialComm(entry, record), BuiltInComm);
    // All values valid, so they pass unchanged; the second one, the baud rate, accepts 9 but not
    // the 0 above or the 10 below.
    setEntryComm(entry, {4, 9, 5, 2, 2, 1, 1});
    EXPECT_EQ(dialComm(entry, record), (EntryComm{4, 9, 5, 2, 2, 1, 1}));
    // Mixed: only the bad field is replaced.
    setEntryComm(entry, {2, 10, 2, 2, 2, 2, 1});
    EXPECT_EQ(dialComm(entry, record), (EntryComm{2, 3, 2, 2, 2, 2, 1}));
}

TEST(DialSettings, DefaultSettingsYesTakesTheConfiguration) {
    config::ConfigRecord record;
    // Differs from the built-in 3, so the 5 expected below can only come from the configuration;
    // the entry's own 9 must not show.
    record.setOption(config::Field::BaudRate, 5);
    PhoneEntry entry;
    setEntryComm(entry, {2, 9, 1, 1, 1, 1, 1});
    entry.setDefaultSettings(DefaultSettingsYes);
    EXPECT_EQ(dialComm(entry, record), (EntryComm{1, 5, 1, 1, 1, 3, 2}));
    // A damaged Default-Settings byte takes the built-in "Yes".
    for (const uint8_t damaged : {uint8_t{0}, uint8_t{3}, uint8_t{255}}) {
        entry.setDefaultSettings(damaged);
        EXPECT_EQ(dialComm(entry, record), (EntryComm{1, 5, 1, 1, 1, 3, 2})) << int{damaged};
    }
}

// A new entry starts with the configuration's Dial String; where that is
// blank (the built-in setting) with ATDT, and the setting stays blank.
TEST(NewEntry, DialStringFromTheConfigurationOrATDT) {
    struct Case {
        std::string setting;
        std::string dialString;
    };
    for (const Case& c : {Case{"", "ATDT"}, Case{"ATDP", "ATDP"}, Case{"ATX3DT", "ATX3DT"}}) {
        config::ConfigRecord record;
        auto field = record.field(config::Field::DialString);
        // An empty setting leaves the field as the record was constructed, which is the built-in
        // blank.
        if (!c.setting.empty()) {
            std::fill(field.begin(), field.end(), uint8_t{' '});
            std::copy(c.setting.begin(), c.setting.end(), field.begin());
        }
        // A copy, since the record's bytes are compared with it after the call: preparing an entry
        // must not write ATDT back into the configuration.
        const std::vector<uint8_t> before(record.bytes().begin(), record.bytes().end());
        PhoneEntry entry;
        prepareNewEntry(entry, record);
        EXPECT_EQ(text(entry.dialString()), c.dialString) << c.setting;
        EXPECT_EQ(std::vector<uint8_t>(record.bytes().begin(), record.bytes().end()), before);
    }
}

// Formats 0, 1 and 2 order the date month-day-year, day-month-year and year-month-day. An unknown
// format gives eight blanks, the width of a date, so the column keeps its place. The total and the
// entry number are right-aligned in 5 and 3 characters.
TEST(LastCallColumn, CountryOrderAndSeparator) {
    const CallDate date{1999, 12, 31};
    auto shown = [&](uint16_t format, char separator) {
        const auto t = formatLastCall(date, pc::CountryInfo{format, separator, ':'});
        return std::string(t.begin(), t.end());
    };
    EXPECT_EQ(shown(0, '-'), "12-31-99");
    EXPECT_EQ(shown(1, '.'), "31.12.99");
    EXPECT_EQ(shown(2, '/'), "99/12/31");
    EXPECT_EQ(shown(3, '-'), "        ");
    // A blank slot shows 1 January 1980.
    const auto blank = formatLastCall(PhoneEntry{}.lastCall(), pc::CountryInfo{1, '.', ':'});
    EXPECT_EQ(std::string(blank.begin(), blank.end()), "01.01.80");
    const auto total = formatTotal(0);
    EXPECT_EQ(std::string(total.begin(), total.end()), "    0");
    const auto number = formatEntryNumber(42);
    EXPECT_EQ(std::string(number.begin(), number.end()), " 42");
}

}  // namespace
