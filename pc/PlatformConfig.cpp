/*
 * Turns a settings file, or single section.key=value assignments, into checked fields of
 * PlatformConfig. load reads the file under size limits and passes the text to parse, which cuts
 * it into entries; set builds the same kind of entry from one assignment, and both end in apply.
 * Most sections become typed fields there, while com and modem sections stay raw entries, looked
 * up through rawSection and ConfigSection::find. Later assignments win, so set after load
 * overrides the file. The first error ends the call, but settings applied before it remain.
 */
#include "pc/PlatformConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

namespace pc {

// Each byte goes through unsigned char because std::tolower is undefined for negative values,
// which a plain char above 0x7F can have. Section names and keys are stored in this form, so
// lookups can compare them exactly.
std::string lowerConfigText(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// An empty result means the word is neither yes nor no, which lets a caller report a bad value
// instead of taking it as no.
std::optional<bool> parseConfigYesNo(std::string_view text) {
    const std::string v = lowerConfigText(text);
    if (v == "yes" || v == "on" || v == "true" || v == "1") {
        return true;
    }
    if (v == "no" || v == "off" || v == "false" || v == "0") {
        return false;
    }
    return std::nullopt;
}

namespace {

// The error messages spell out both limits as text, so a changed value here needs the messages
// changed too. The newline is not counted in a line's length.
constexpr size_t MaxLineBytes = 4096;
constexpr size_t MaxFileBytes = 1024 * 1024;

std::string lower(std::string_view text) { return lowerConfigText(text); }

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// "modem." is six characters long, so the size test demands a name after the dot: "modem.a"
// passes, "modem." does not.
bool isRawSection(std::string_view name) {
    return name == "com1" || name == "com2" || name == "com3" || name == "com4" ||
           name == "modem" || (name.starts_with("modem.") && name.size() > 6);
}

// The whole text must be the number: "8x" stops the conversion before the end and is refused, as
// are an empty value, a leading "+" and a number too large for int.
std::optional<int> parseInt(std::string_view text, int min, int max) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<bool> parseBool(std::string_view text) { return parseConfigYesNo(text); }

// "YYYY-MM-DD HH:MM:SS" (seconds optional).
bool parseStart(std::string_view text, DosDate& date, DosTime& time) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    const std::string copy(text);
    // The count tells the forms apart: "1994-05-01 12:30" fills 5 fields and leaves the seconds 0,
    // "1994-05-01 12:30:15" fills 6, and any character after the seconds fills `tail`, makes 7 and
    // is refused.
    const int got =
        std::sscanf(copy.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail);
    if (got != 5 && got != 6) {
        return false;
    }
    // The ranges are checked before the casts below, so no value is cut off when it is narrowed,
    // and date and time stay untouched on failure.
    if (y < 1980 || y > 2107 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 ||
        mi > 59 || s < 0 || s > 59) {
        return false;
    }
    date.year = static_cast<uint16_t>(y);
    date.month = static_cast<uint8_t>(mo);
    date.day = static_cast<uint8_t>(d);
    time.hour = static_cast<uint8_t>(h);
    time.minute = static_cast<uint8_t>(mi);
    time.second = static_cast<uint8_t>(s);
    time.hundredths = 0;
    return true;
}

ConfigError errorFor(const std::string& section, const ConfigEntry& entry, std::string message) {
    return ConfigError{entry.origin, section + "." + entry.key, std::move(message)};
}

// Relative host paths in a file are taken from the file's folder.
std::filesystem::path resolveFrom(const ConfigOrigin& origin, std::string_view value) {
    std::filesystem::path path{std::string(value)};
    // With a file /etc/pc/a.conf, the value "dos" becomes /etc/pc/dos. A command line setting has
    // no file, so its relative path is taken from the current directory.
    if (path.is_relative() && !origin.file.empty()) {
        path = origin.file.parent_path() / path;
    }
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal();
}

// A settings file is small text: anything but a regular file is refused
// (a FIFO would block the start, a device never end), and reading stops at
// the first line over the limit or once the file is larger than any real
// settings file.
std::optional<ConfigError> readSettingsFile(const std::filesystem::path& path, std::string& text) {
    // O_NONBLOCK makes opening a FIFO return at once, so the type check below is reached. O_NOCTTY
    // keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out
    // of programs started by exec.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return ConfigError{{path, 0}, "file", "cannot be read"};
    }
    // Closes the descriptor on every return below, including the error returns inside the read
    // loop.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Asks about the open descriptor, not the path, so the answer holds for the very file being
    // read even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return ConfigError{{path, 0}, "file", "is not a regular file"};
    }
    std::array<char, 8192> buffer{};
    size_t lineStart = 0;
    int line = 1;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // A signal that interrupts the read is no failure; the same read is tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return ConfigError{{path, 0}, "file", "cannot be read"};
        }
        if (got == 0) {
            return std::nullopt;
        }
        for (ssize_t i = 0; i < got; ++i) {
            text.push_back(buffer[static_cast<size_t>(i)]);
            if (buffer[static_cast<size_t>(i)] == '\n') {
                ++line;
                // lineStart is an index into the whole text, not the buffer, so a line that spans
                // two reads is still measured in full. A line of 4096 bytes passes; the 4097th
                // byte ends the reading.
                lineStart = text.size();
            } else if (text.size() - lineStart > MaxLineBytes) {
                return ConfigError{{path, line}, "line", "longer than 4096 bytes"};
            }
        }
        // Tested once per block, so the text can exceed the limit by at most one buffer, 8192
        // bytes, before it is refused.
        if (text.size() > MaxFileBytes) {
            return ConfigError{{path, 0}, "file", "larger than 1 MB"};
        }
    }
}

}  // namespace

const ConfigEntry* ConfigSection::find(std::string_view key) const {
    const std::string wanted = lower(key);
    // Searches from the end so that the last entry for a key wins; apply only appends, and a
    // command line setting made after the file thus overrides it.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->key == wanted) {
            return &*it;
        }
    }
    return nullptr;
}

namespace {

// Bytes outside printable ASCII as \xNN.
std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out.push_back(c);
        } else {
            constexpr std::string_view Hex = "0123456789ABCDEF";
            out += "\\x";
            // The high four bits give the first digit and the low four the second: byte 0x1B
            // becomes \x1B.
            out.push_back(Hex[byte >> 4]);
            out.push_back(Hex[byte & 0xF]);
        }
    }
    return out;
}

}  // namespace

std::string ConfigError::text() const {
    std::ostringstream out;
    // An empty file name marks a setting that came through set(), which has no line number to
    // show.
    if (origin.file.empty()) {
        out << "command line: --pc-set ";
    } else {
        out << origin.file.string() << ":" << origin.line << ": ";
    }
    // Text from a damaged file is shown escaped, never as raw bytes.
    out << printable(setting) << ": " << printable(message);
    return out.str();
}

ConfigError configError(const ConfigSection& section, const ConfigEntry& entry,
                        std::string message) {
    return errorFor(section.name, entry, std::move(message));
}

// Returns the first section of that name. apply adds entries to the same one, so settings under a
// repeated header are found here together.
const ConfigSection* PlatformConfig::rawSection(std::string_view name) const {
    const std::string wanted = lower(name);
    for (const ConfigSection& s : rawSections) {
        if (s.name == wanted) {
            return &s;
        }
    }
    return nullptr;
}

std::optional<ConfigError> PlatformConfig::load(const std::filesystem::path& path,
                                                PlatformConfig& into) {
    std::error_code ec;
    // A missing file is not an error: the configuration keeps the values it had.
    if (!std::filesystem::exists(path, ec)) {
        return std::nullopt;
    }
    std::string text;
    if (auto error = readSettingsFile(path, text)) {
        return error;
    }
    into.file = path;
    return into.parse(text, path);
}

std::optional<ConfigError> PlatformConfig::parse(std::string_view text,
                                                 const std::filesystem::path& fromFile) {
    std::string section;
    int lineNumber = 0;
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // The last line may lack a newline; find then gives npos, substr takes the rest, and
        // removing all of the text ends the loop.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        ++lineNumber;
        const ConfigOrigin origin{fromFile, lineNumber};
        if (line.size() > MaxLineBytes) {
            return ConfigError{origin, "line", "longer than 4096 bytes"};
        }
        // Trimming also removes the carriage return left by CR LF line ends.
        line = trim(line);
        if (line.empty() || line.front() == '#' || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3) {
                return ConfigError{origin, std::string(line),
                                   "a section name must look like [name]"};
            }
            section = lower(trim(line.substr(1, line.size() - 2)));
            if (isRawSection(section)) {
                // Recorded at the header, so a raw section without any entries still exists for
                // rawSection.
                rawSections.push_back(ConfigSection{section, origin, {}});
            } else if (section != "drives" && section != "window" && section != "sound" &&
                       section != "printer" && section != "memory" && section != "mouse" &&
                       section != "clock") {
                return ConfigError{origin, "[" + section + "]", "unknown section"};
            }
            continue;
        }
        // The first "=" splits the line, so a value may itself contain "=".
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return ConfigError{origin, std::string(line), "expected key = value"};
        }
        if (section.empty()) {
            return ConfigError{origin, std::string(trim(line.substr(0, equals))),
                               "setting outside a [section]"};
        }
        ConfigEntry entry{lower(trim(line.substr(0, equals))),
                          std::string(trim(line.substr(equals + 1))), origin};
        if (auto error = apply(section, entry)) {
            return error;
        }
    }
    return std::nullopt;
}

std::optional<ConfigError> PlatformConfig::set(std::string_view assignment) {
    const size_t dot = assignment.find('.');
    const size_t equals = assignment.find('=');
    const ConfigOrigin origin{{}, 0};
    // The dot must come before "=": in "scale=a.b" the only dot belongs to the value, so no
    // section is named.
    if (dot == std::string_view::npos || equals == std::string_view::npos || dot > equals) {
        return ConfigError{origin, std::string(assignment), "expected section.key=value"};
    }
    // The key of [modem.NAME] sections holds a dot too: the last dot before
    // "=" splits section and key.
    const size_t split = assignment.substr(0, equals).rfind('.');
    // For "modem.home.echo=on" the split is at 10 and "=" at 15, so the section is "modem.home"
    // and the key the 15 - 10 - 1 = 4 characters "echo".
    std::string section = lower(trim(assignment.substr(0, split)));
    ConfigEntry entry{lower(trim(assignment.substr(split + 1, equals - split - 1))),
                      std::string(trim(assignment.substr(equals + 1))), origin};
    return apply(section, entry);
}

// Each branch returns as soon as it has handled its key. A known section with an unknown key falls
// through the chain to the "unknown setting" error at the end, so a new key needs its own return.
std::optional<ConfigError> PlatformConfig::apply(const std::string& section,
                                                 const ConfigEntry& entry) {
    const std::string& key = entry.key;
    const std::string& value = entry.value;
    auto bad = [&](std::string message) { return errorFor(section, entry, std::move(message)); };
    auto flag = [&](bool& target) -> std::optional<ConfigError> {
        if (auto b = parseBool(value)) {
            target = *b;
            return std::nullopt;
        }
        return bad("must be yes or no");
    };

    // Raw entries are stored without any check of key or value. Code that interprets them later
    // can report a bad one with its origin through configError.
    if (isRawSection(section)) {
        for (ConfigSection& s : rawSections) {
            if (s.name == section) {
                s.entries.push_back(entry);
                return std::nullopt;
            }
        }
        // Reached when set() names a raw section that no header has introduced; parse adds the
        // section before its first entry.
        rawSections.push_back(ConfigSection{section, entry.origin, {entry}});
        return std::nullopt;
    }
    if (section == "drives") {
        if (key == "workdir") {
            workingDirectory = resolveFrom(entry.origin, value);
            std::error_code ec;
            if (!std::filesystem::is_directory(workingDirectory, ec)) {
                return bad("no such directory: " + workingDirectory.string());
            }
            return std::nullopt;
        }
        if (key.size() != 1 || key[0] < 'a' || key[0] > 'z') {
            return bad("a drive is one letter A to Z (or workdir)");
        }
        // Keys arrive in lower case, while the drives map is keyed by capital letters.
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
        // Set before the value is looked at, so "c = none" also counts as given and differs from a
        // C drive that was not mentioned.
        if (letter == 'C') {
            driveCGiven = true;
        }
        if (lower(value) == "none") {
            drives.erase(letter);
            return std::nullopt;
        }
        if (value.empty()) {
            return bad("needs a host directory (or none)");
        }
        const std::filesystem::path dir = resolveFrom(entry.origin, value);
        std::error_code ec;
        if (!std::filesystem::is_directory(dir, ec)) {
            return bad("no such directory: " + dir.string());
        }
        drives[letter] = dir;
        return std::nullopt;
    }
    if (section == "window") {
        if (key == "scale") {
            if (lower(value) == "auto") {
                // 0 stands for auto. The numeric range starts at 1, so no number can select it by
                // accident.
                scale = 0;
                return std::nullopt;
            }
            if (auto n = parseInt(value, 1, 8)) {
                scale = *n;
                return std::nullopt;
            }
            return bad("must be auto or 1 to 8");
        }
        if (key == "fullscreen") {
            return flag(fullScreen);
        }
        if (key == "display") {
            const std::string v = lower(value);
            if (v == "window" || v == "headless") {
                display = v == "window" ? DisplayMode::Window : DisplayMode::Headless;
                return std::nullopt;
            }
            return bad("must be window or headless");
        }
        if (key == "nodisplay") {
            const std::string v = lower(value);
            if (v == "stop" || v == "headless") {
                noDisplay = v == "stop" ? NoDisplay::Stop : NoDisplay::Headless;
                return std::nullopt;
            }
            return bad("must be stop or headless");
        }
    } else if (section == "sound") {
        if (key == "enabled") {
            return flag(sound);
        }
        if (key == "volume") {
            if (auto n = parseInt(value, 0, 100)) {
                volumePercent = *n;
                return std::nullopt;
            }
            return bad("must be 0 to 100");
        }
    } else if (section == "printer") {
        if (key == "target") {
            // The lowered copy serves only to recognise the prefix. The path or command is cut
            // from the original value and keeps its case: "FILE:Out.txt" gives "Out.txt". A pipe
            // command of blanks alone is refused.
            const std::string v = lower(value);
            if (v == "none") {
                printer = {PrinterKind::None, ""};
            } else if (v.starts_with("file:") && value.size() > 5) {
                printer = {PrinterKind::File, value.substr(5)};
            } else if (v.starts_with("pipe:") && !trim(std::string_view(value).substr(5)).empty()) {
                printer = {PrinterKind::Pipe, std::string(trim(std::string_view(value).substr(5)))};
            } else {
                return bad("must be file:PATH, pipe:COMMAND or none");
            }
            return std::nullopt;
        }
    } else if (section == "memory") {
        if (key == "conventional") {
            if (auto n = parseInt(value, 64, 640)) {
                conventionalKilobytes = static_cast<uint32_t>(*n);
                return std::nullopt;
            }
            return bad("must be 64 to 640 (KB)");
        }
        if (key == "xms") {
            return flag(xms);
        }
    } else if (section == "mouse") {
        if (key == "installed") {
            return flag(mouse);
        }
    } else if (section == "clock") {
        if (key == "mode") {
            const std::string v = lower(value);
            if (v == "host" || v == "virtual") {
                clockMode = v == "host" ? Clock::Mode::Host : Clock::Mode::Virtual;
                return std::nullopt;
            }
            return bad("must be host or virtual");
        }
        if (key == "start") {
            // Parsed into locals first, so a bad value leaves the earlier start date and time in
            // place.
            DosDate date;
            DosTime time;
            if (!parseStart(value, date, time)) {
                return bad("must be YYYY-MM-DD HH:MM[:SS] (1980 to 2107)");
            }
            startDate = date;
            startTime = time;
            return std::nullopt;
        }
    } else {
        // parse refuses unknown sections at their header, so this answers assignments made through
        // set().
        return ConfigError{entry.origin, "[" + section + "]", "unknown section"};
    }
    return bad("unknown setting");
}

}  // namespace pc
