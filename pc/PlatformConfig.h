#pragma once
// The virtual PC's own settings: a plain-text file beside the program
// (kavro-pc.ini), INI-like, overridable per run by "--pc-set section.key=value".
// KavroTerm's settings stay in KAVRO.INI; this file only says how the PC is
// put together on this host. docs/platform-config.md lists every setting.
//
// Sections [com1]..[com4] and [modem] / [modem.NAME] are kept as raw entries:
// the serial and modem code validate them with their own rules, reporting
// through ConfigError so the message still names file, line and setting.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/Clock.h"

namespace pc {

inline constexpr std::string_view PlatformConfigFileName = "kavro-pc.ini";

// Where a setting came from: a file line, or a command-line override (line 0).
struct ConfigOrigin {
    std::filesystem::path file;  // empty for a command-line override
    int line = 0;
};

struct ConfigEntry {
    std::string key;
    std::string value;
    ConfigOrigin origin;
};

struct ConfigSection {
    std::string name;  // lower case, e.g. "com1", "modem.home"
    ConfigOrigin origin;
    std::vector<ConfigEntry> entries;

    // The last entry with this key (later lines and overrides win).
    const ConfigEntry* find(std::string_view key) const;
};

struct [[nodiscard]] ConfigError {
    ConfigOrigin origin;
    std::string setting;  // "section.key" or "[section]"
    std::string message;

    // "kavro-pc.ini:12: window.scale: must be auto or 1..8"
    std::string text() const;
};

// Value helpers shared by the section validators: keys and words are
// compared without case; yes/no values take yes/no, on/off, true/false, 1/0.
std::string lowerConfigText(std::string_view text);
std::optional<bool> parseConfigYesNo(std::string_view text);

// Builds an error about one raw entry (for the serial and modem validators).
ConfigError configError(const ConfigSection& section, const ConfigEntry& entry,
                        std::string message);

enum class DisplayMode : uint8_t { Window, Headless };
// What a window run does when the host has no display.
enum class NoDisplay : uint8_t { Stop, Headless };
enum class PrinterKind : uint8_t { File, Pipe, None };

struct PrinterTarget {
    PrinterKind kind = PrinterKind::File;
    std::string target;  // file path (relative: beside the program) or shell command
};

struct PlatformConfig {
    // Where the program's files live (KAVRO.INI, ...): beside the executable
    // unless a run says otherwise.
    std::filesystem::path programDirectory;
    std::string dosName = "PROGRAM";  // the program's DOS name, e.g. "KAVRO"
    std::filesystem::path file;       // the configuration file read, if any

    // [drives]: letter -> host directory; C: -> "/" until a run of the
    // program puts the user folder there (pc/DefaultDrives.h), which it
    // does unless the settings name C: (driveCGiven).
    std::map<char, std::filesystem::path> drives{{'C', "/"}};
    bool driveCGiven = false;
    std::filesystem::path workingDirectory;  // host cwd when empty

    // [window]
    DisplayMode display = DisplayMode::Window;
    NoDisplay noDisplay = NoDisplay::Stop;
    int scale = 0;  // 0: the largest integer scale that fits the screen
    bool fullScreen = false;

    // [sound]
    bool sound = true;
    int volumePercent = 25;

    // [printer]
    PrinterTarget printer{PrinterKind::File, "LPT1.PRN"};

    // [memory]
    uint32_t conventionalKilobytes = 640;
    bool xms = true;

    // [mouse]
    bool mouse = true;

    // [clock]
    Clock::Mode clockMode = Clock::Mode::Host;
    std::optional<DosDate> startDate;
    std::optional<DosTime> startTime;

    // [com1]..[com4], [modem], [modem.NAME]: raw, validated by their owners.
    std::vector<ConfigSection> rawSections;
    const ConfigSection* rawSection(std::string_view name) const;

    // Reads a configuration file; a missing file gives the defaults.
    [[nodiscard]] static std::optional<ConfigError> load(const std::filesystem::path& path,
                                                         PlatformConfig& into);
    // Parses configuration text as if read from `origin.file`.
    [[nodiscard]] std::optional<ConfigError> parse(std::string_view text,
                                                   const std::filesystem::path& fromFile);
    // One "section.key=value" override, from the command line.
    [[nodiscard]] std::optional<ConfigError> set(std::string_view assignment);
    // Applies one setting; unknown sections and keys are errors.
    [[nodiscard]] std::optional<ConfigError> apply(const std::string& section,
                                                   const ConfigEntry& entry);
};

}  // namespace pc
