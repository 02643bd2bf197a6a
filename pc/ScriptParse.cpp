// The script text format: words, quoted CP437 texts, durations, one step a line.

#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

#include "pc/Cp437.h"
#include "pc/Mouse.h"
#include "pc/PlatformConfig.h"
#include "pc/Script.h"
#include "pc/Vga.h"

namespace pc {

namespace {

// Turns the text of a script into a list of checked steps and reports the first error with its
// line number. Script::load reads the file and hands the text to Script::parse, which cuts it into
// lines; tokenize splits each line into tokens and a LineParser turns them into one ScriptStep.
// The helpers signal an error by returning a message, and an empty optional means success;
// Script::parse adds file and line to that message. Nothing is run here, so a mistake on the last
// line shows up before the first step has acted.
constexpr size_t MaxLineBytes = 4096;

// The quoted flag is kept because the quotes themselves are gone: some commands insist on a quoted
// text, others refuse one, and path() needs it to know the encoding of the bytes.
struct Token {
    std::string text;  // CP437 bytes for quoted tokens, else as written
    bool quoted = false;
};

// Used on commands, keywords and units, which makes them case-insensitive: "WaitText" and
// "waittext" are the same. The cast to unsigned char is needed because std::tolower is undefined
// for negative values, which bytes above 0x7F are where char is signed.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Returns 0 to 15, or -1 for any other character, so callers can test for a sign instead of a
// separate flag. 'B' is lowered to 'b' and gives 11.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Splits a line into words and "quoted strings" (UTF-8 turned into CP437;
// escapes \" \\ \n \r \t \e \xNN give single bytes). '#' outside quotes ends
// the line.
std::optional<std::string> tokenize(std::string_view line, std::vector<Token>& tokens) {
    size_t at = 0;
    while (at < line.size()) {
        const char c = line[at];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++at;
            continue;
        }
        // Tested only where a new token would start. In shot#1.png the '#' is inside a word and
        // stays part of it.
        if (c == '#') {
            break;
        }
        if (c != '"') {
            const size_t start = at;
            // A word also ends at a quote, so abc"def" gives two tokens, the word abc and the
            // quoted text def, with no space needed between them.
            while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at])) &&
                   line[at] != '"') {
                ++at;
            }
            tokens.push_back({std::string(line.substr(start, at - start)), false});
            continue;
        }
        ++at;
        // Plain characters gather in pendingUtf8 and are converted together, because a UTF-8
        // character can span several bytes and must not be converted byte by byte. Escapes go
        // straight to bytes, since they already name a CP437 byte.
        std::string bytes, pendingUtf8;
        bool closed = false;
        auto flush = [&] {
            bytes += utf8ToCp437(pendingUtf8);
            pendingUtf8.clear();
        };
        while (at < line.size()) {
            const char d = line[at++];
            if (d == '"') {
                closed = true;
                break;
            }
            if (d != '\\') {
                pendingUtf8 += d;
                continue;
            }
            if (at >= line.size()) {
                return "a \\ at the end of the line";
            }
            // Converts what came before the escape first. Without this the escaped byte would land
            // ahead of the text written before it.
            flush();
            const char e = line[at++];
            switch (e) {
                case '"':
                    bytes += '"';
                    break;
                case '\\':
                    bytes += '\\';
                    break;
                case 'n':
                    bytes += '\n';
                    break;
                case 'r':
                    bytes += '\r';
                    break;
                case 't':
                    bytes += '\t';
                    break;
                case 'e':
                    bytes += '\x1b';
                    break;
                case 'b':
                    bytes += '\b';
                    break;
                case 'x': {
                    // Both digits are bounds-checked before the read, so a line that ends in \x4
                    // gives -1 for the second one and the error below. For \x1b the digits are 1
                    // and 11, and 1 * 16 + 11 = 27 is appended.
                    const int hi = at < line.size() ? hexDigit(line[at]) : -1;
                    const int lo = at + 1 < line.size() ? hexDigit(line[at + 1]) : -1;
                    if (hi < 0 || lo < 0) {
                        return "\\x needs two hex digits";
                    }
                    bytes += static_cast<char>(hi * 16 + lo);
                    at += 2;
                    break;
                }
                default:
                    return std::string("unknown escape \\") + e;
            }
        }
        if (!closed) {
            return "a quoted text is not closed";
        }
        flush();
        tokens.push_back({bytes, true});
    }
    return std::nullopt;
}

// Reads a number with a unit directly behind it. For "1.5m" the first three characters are the
// number, the rest is the unit, and the result is 1.5 * 60e9 = 90e9 ns. A bare "500" has an empty
// unit and is refused, and so is "-1s", because a sign is not counted as a digit.
std::optional<std::chrono::nanoseconds> parseDuration(std::string_view text) {
    size_t digits = 0;
    while (digits < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[digits])) || text[digits] == '.')) {
        ++digits;
    }
    if (digits == 0) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + digits, value);
    // The number must use up every digit and dot found above. In "1.2.3s" from_chars stops after
    // 1.2, so the text is refused instead of being read as 1.2.
    if (ec != std::errc{} || end != text.data() + digits) {
        return std::nullopt;
    }
    const std::string unit = lower(text.substr(digits));
    double nanos = 0;
    if (unit == "ms") {
        nanos = value * 1e6;
    } else if (unit == "s") {
        nanos = value * 1e9;
    } else if (unit == "m" || unit == "min") {
        nanos = value * 60e9;
    } else if (unit == "h") {
        nanos = value * 3600e9;
    } else {
        return std::nullopt;
    }
    // Caps the value at 365 days. This also keeps the cast below within the range of int64_t, as
    // converting a double that does not fit is undefined.
    if (nanos > 1e9 * 86400 * 365) {
        return std::nullopt;
    }
    return std::chrono::nanoseconds(static_cast<int64_t>(nanos));
}

// Accepts a whole number from min to max, both included. The token must be used up entirely, so
// "12x" fails, and a value too big for int fails through ec. Quoted tokens are refused even when
// they hold digits.
std::optional<int> parseNumber(const Token& token, int min, int max) {
    if (token.quoted) {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, ec] =
        std::from_chars(token.text.data(), token.text.data() + token.text.size(), value);
    if (ec != std::errc{} || end != token.text.data() + token.text.size() || value < min ||
        value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<uint16_t> parseButton(const Token& token) {
    const std::string name = lower(token.text);
    if (name == "left")
        return MouseButton::Left;
    if (name == "right")
        return MouseButton::Right;
    return std::nullopt;
}

// One parsed line: fills `step` or returns the message of what is wrong.
class LineParser {
public:
    // Keeps references to base and step, so both must outlive the parser. Script::parse meets this
    // by using a temporary parser for a single line.
    LineParser(std::vector<Token> tokens, const std::filesystem::path& base, ScriptStep& step)
        : m_tokens(std::move(tokens)), m_base(base), m_step(step) {}

    // Needs at least one token, because it reads the first without a check; Script::parse skips
    // empty lines before it gets here. On an error the step may be partly filled and must be
    // dropped.
    std::optional<std::string> parse();

private:
    size_t count() const { return m_tokens.size(); }
    const Token& at(size_t i) const { return m_tokens[i]; }
    std::optional<std::string> expectCount(size_t min, size_t max, const char* usage) const {
        if (count() < min || count() > max) {
            return std::string("usage: ") + usage;
        }
        return std::nullopt;
    }
    // Trailing "timeout D" from index `from`; returns the index after the words used.
    std::optional<std::string> trailingTimeout(size_t from, const char* usage);
    std::optional<std::string> path(size_t index);
    std::optional<std::string> parseMouse();
    std::optional<std::string> parseScreenWait(StepKind kind);

    std::vector<Token> m_tokens;
    const std::filesystem::path& m_base;
    ScriptStep& m_step;
};

// Handles the end of a line whose own words stop before index `from`. With nothing left the step
// keeps its default of 10 seconds; otherwise exactly two more words must follow. For "exit 3
// timeout 5s" `from` is 2 and the count is 4, which fits. Zero is refused, since such a step would
// time out on its first check.
std::optional<std::string> LineParser::trailingTimeout(size_t from, const char* usage) {
    if (count() == from) {
        return std::nullopt;
    }
    if (count() != from + 2 || lower(at(from).text) != "timeout") {
        return std::string("usage: ") + usage;
    }
    const auto timeout = parseDuration(at(from + 1).text);
    if (!timeout || timeout->count() <= 0) {
        return "timeout needs a duration such as 500ms, 10s or 2m";
    }
    m_step.timeout = *timeout;
    return std::nullopt;
}

// The caller must have checked that the token exists. An empty name can only come from a quoted
// "", and is refused because joining it to the base would name the folder itself.
std::optional<std::string> LineParser::path(size_t index) {
    if (at(index).text.empty()) {
        return "needs a file name";
    }
    // Quoted names were turned into CP437; file names are taken as written.
    std::filesystem::path p = at(index).quoted ? std::filesystem::path(cp437ToUtf8(at(index).text))
                                               : std::filesystem::path(at(index).text);
    m_step.path = p.is_absolute() ? p : m_base / p;
    return std::nullopt;
}

std::optional<std::string> LineParser::parseMouse() {
    constexpr const char* usage =
        "mouse move X Y | mouse down|up left|right | mouse click left|right [X Y]";
    if (count() < 2) {
        return std::string("usage: ") + usage;
    }
    const std::string action = lower(at(1).text);
    // Reads the tokens at i and i + 1 without checking that they are there, so the word count has
    // to be tested before each call.
    auto position = [&](size_t i) -> std::optional<std::string> {
        const auto x = parseNumber(at(i), 0, ScreenWidth - 1);
        const auto y = parseNumber(at(i + 1), 0, ScreenHeight - 1);
        if (!x || !y) {
            return "X must be 0 to 639 and Y 0 to 479";
        }
        m_step.x = *x;
        m_step.y = *y;
        return std::nullopt;
    };
    if (action == "move") {
        m_step.kind = StepKind::MouseMove;
        if (count() != 4) {
            return std::string("usage: ") + usage;
        }
        return position(2);
    }
    if (action != "down" && action != "up" && action != "click") {
        return std::string("usage: ") + usage;
    }
    m_step.kind = action == "down" ? StepKind::MouseDown
                  : action == "up" ? StepKind::MouseUp
                                   : StepKind::MouseClick;
    // Only a click may carry a position, and then both numbers are required: "mouse click left 100
    // 50" has five words. Four words fail the test below, as does a position after down or up.
    const bool withPosition = m_step.kind == StepKind::MouseClick && count() == 5;
    if (count() != 3 && !withPosition) {
        return std::string("usage: ") + usage;
    }
    const auto button = parseButton(at(2));
    if (!button) {
        return "the button is left or right";
    }
    m_step.button = *button;
    // -1 marks a click without a position, which ScriptRunner::click reads as leaving the pointer
    // where it is. position(3) overwrites it when coordinates were given, so this must come first.
    m_step.x = m_step.y = -1;
    return withPosition ? position(3) : std::nullopt;
}

std::optional<std::string> LineParser::parseScreenWait(StepKind kind) {
    const char* usage = kind == StepKind::WaitText ? "waittext Y COL \"text\" [timeout D]"
                                                   : "waitgone Y COL \"text\" [timeout D]";
    m_step.kind = kind;
    if (count() < 4) {
        return std::string("usage: ") + usage;
    }
    // A cell is 16 pixel rows high, so 480 - 16 = 464 is the last row at which a whole glyph still
    // fits on the screen.
    const auto y = parseNumber(at(1), 0, ScreenHeight - 16);
    const auto col = parseNumber(at(2), 0, TextColumns - 1);
    if (!y || !col) {
        return "Y must be 0 to 464 (the cell's top pixel row) and COL 0 to 79";
    }
    if (!at(3).quoted || at(3).text.empty()) {
        return "the text must be quoted and not empty";
    }
    // Each CP437 byte fills one column, so the size of the text is its width. At column 70 a text
    // of 10 characters ends exactly at the edge and passes; one of 11 is refused.
    if (*col + at(3).text.size() > static_cast<size_t>(TextColumns)) {
        return "the text runs past column 79";
    }
    m_step.y = *y;
    m_step.col = *col;
    m_step.text = at(3).text;
    return trailingTimeout(4, usage);
}

// Picks the rules by the first word. Each branch sets the kind and checks the number of words
// before it reads them, since at() does no bounds check of its own.
std::optional<std::string> LineParser::parse() {
    const std::string command = lower(at(0).text);
    if (at(0).quoted) {
        return "a line starts with a command, not a quoted text";
    }
    if (command == "type") {
        m_step.kind = StepKind::Type;
        if (count() != 2 || !at(1).quoted) {
            return "usage: type \"text\"";
        }
        m_step.text = at(1).text;
        return std::nullopt;
    }
    if (command == "key") {
        m_step.kind = StepKind::Key;
        if (count() < 2) {
            return "usage: key NAME [NAME...]";
        }
        // The names are looked up here, in the order written, so an unknown key stops the script
        // before it starts instead of halfway through a run.
        for (size_t i = 1; i < count(); ++i) {
            const auto key = parseKeyName(at(i).text);
            if (!key || at(i).quoted) {
                return "unknown key name \"" + at(i).text + "\"";
            }
            m_step.keys.push_back(*key);
        }
        return std::nullopt;
    }
    if (command == "mouse") {
        return parseMouse();
    }
    if (command == "wait" || command == "sleep" || command == "advance") {
        m_step.kind = command == "wait"    ? StepKind::Wait
                      : command == "sleep" ? StepKind::Sleep
                                           : StepKind::Advance;
        if (count() != 2) {
            return "usage: " + command + " DURATION (such as 500ms, 2s, 1.5m, 1h)";
        }
        const auto duration = parseDuration(at(1).text);
        if (!duration) {
            return "\"" + at(1).text + "\" is not a duration such as 500ms, 2s, 1.5m or 1h";
        }
        m_step.duration = *duration;
        return std::nullopt;
    }
    if (command == "settime") {
        m_step.kind = StepKind::SetTime;
        if (count() != 3) {
            return "usage: settime YYYY-MM-DD HH:MM[:SS]";
        }
        // The date and time go through the clock.start setting of a throwaway configuration, so a
        // script accepts the same forms as that setting. A result from set() is taken as an error;
        // without one both optionals are read directly.
        PlatformConfig scratch;
        if (scratch.set("clock.start=" + at(1).text + " " + at(2).text)) {
            return "usage: settime YYYY-MM-DD HH:MM[:SS] (1980 to 2107)";
        }
        m_step.date = *scratch.startDate;
        m_step.time = *scratch.startTime;
        return std::nullopt;
    }
    if (command == "waittext") {
        return parseScreenWait(StepKind::WaitText);
    }
    if (command == "waitgone") {
        return parseScreenWait(StepKind::WaitGone);
    }
    if (command == "waittone") {
        m_step.kind = StepKind::WaitTone;
        size_t next = 1;
        // The frequency is optional, so the first word decides: unless it is "timeout" it must be
        // a number. Without a frequency, frequencyHz stays empty and any tone will do. `next`
        // tells trailingTimeout where the optional part starts.
        if (count() > 1 && lower(at(1).text) != "timeout") {
            const auto hz = parseNumber(at(1), 19, 1193182);
            if (!hz) {
                return "the frequency is a whole number of Hz (19 to 1193182)";
            }
            m_step.frequencyHz = *hz;
            next = 2;
        }
        return trailingTimeout(next, "waittone [HZ] [timeout D]");
    }
    if (command == "screenshot" || command == "dumpplanes" || command == "savetones") {
        m_step.kind = command == "screenshot"   ? StepKind::Screenshot
                      : command == "dumpplanes" ? StepKind::DumpPlanes
                                                : StepKind::SaveTones;
        // The usage string is a temporary, which lives long enough because expectCount copies it
        // into the message it returns.
        if (auto error = expectCount(2, 2, (command + " FILE").c_str())) {
            return error;
        }
        return path(1);
    }
    if (command == "close") {
        m_step.kind = StepKind::Close;
        return expectCount(1, 1, "close");
    }
    if (command == "exit") {
        m_step.kind = StepKind::Exit;
        size_t next = 1;
        // Same scheme as for waittone: an optional number, then an optional timeout. Without a
        // code exitCode stays empty, and ScriptRunner::programEnded then accepts whatever code the
        // program returns.
        if (count() > 1 && lower(at(1).text) != "timeout") {
            const auto code = parseNumber(at(1), 0, 255);
            if (!code) {
                return "the exit code is 0 to 255";
            }
            m_step.exitCode = *code;
            next = 2;
        }
        return trailingTimeout(next, "exit [CODE] [timeout D]");
    }
    if (command == "end") {
        m_step.kind = StepKind::End;
        return expectCount(1, 1, "end");
    }
    return "unknown command \"" + at(0).text + "\"";
}

}  // namespace

std::string ScriptError::text() const {
    std::ostringstream out;
    out << file.string() << ":" << line << ": " << message;
    return out.str();
}

// Clears the old steps first and stops at the first error. The steps before the bad line are then
// still in `into`, so use it only when nothing is returned. An empty text is no error and gives a
// script without steps.
std::optional<ScriptError> Script::parse(std::string_view text, const std::filesystem::path& file,
                                         Script& into) {
    into.file = file;
    into.steps.clear();
    // A bare file name has no parent path, so the current folder stands in as the base for
    // relative paths.
    const std::filesystem::path base =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    int lineNumber = 0;
    bool ended = false;
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // The last line may lack a newline, in which case the rest of the text is dropped so that
        // the loop ends. Otherwise the newline goes too.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        ++lineNumber;
        // Drops the carriage return of a CRLF line ending, which would otherwise end up in
        // step.source and from there in the messages.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.size() > MaxLineBytes) {
            return ScriptError{file, lineNumber, "line longer than 4096 bytes"};
        }
        std::vector<Token> tokens;
        if (auto error = tokenize(line, tokens)) {
            return ScriptError{file, lineNumber, *error};
        }
        if (tokens.empty()) {
            continue;
        }
        // Comes after the check for empty lines, so blank lines and remarks may still follow exit
        // or end.
        if (ended) {
            return ScriptError{file, lineNumber, "no steps may follow exit or end"};
        }
        ScriptStep step;
        step.line = lineNumber;
        step.source = std::string(line);
        if (auto error = LineParser(std::move(tokens), base, step).parse()) {
            return ScriptError{file, lineNumber, *error};
        }
        ended = step.kind == StepKind::Exit || step.kind == StepKind::End;
        into.steps.push_back(std::move(step));
    }
    return std::nullopt;
}

std::optional<ScriptError> Script::load(const std::filesystem::path& file, Script& into) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return ScriptError{file, 0, "cannot be read"};
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(file, ec);
    return parse(text.str(), ec ? file : absolute, into);
}

}  // namespace pc
