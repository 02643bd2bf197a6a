/*
 * Turns a command line into a finished run of a program on the virtual PC. The platform options
 * are split from the program's own arguments, then the settings are built from file, overrides and
 * default drives. Folder lock, script, host and machine follow in that order, each able to end the
 * run with exit code 2 and a message on standard error. The program then runs inside a try block,
 * because it can end by an exception as well as by returning, and a script may have the last word
 * on the exit code.
 */
#include "pc/Program.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <system_error>
#include <vector>

#include "pc/DefaultDrives.h"
#include "pc/EndSignals.h"
#include "pc/FolderLock.h"
#include "pc/Host.h"
#include "pc/Machine.h"
#include "pc/PlatformConfig.h"
#include "pc/Script.h"
#include "pc/detail/ProgramEnd.h"
#include "pc/exec/ChannelWire.h"
#include "pc/host/HeadlessHost.h"
#include "pc/host/SdlHost.h"

namespace pc {

namespace {

// Exit code of a run that never started (bad option, setting or script).
constexpr int NotStartedExitCode = 2;
// DOS keeps at most 126 characters of command tail.
constexpr size_t MaxCommandTail = 126;

constexpr const char* Usage =
    "Platform options (never passed to the program):\n"
    "  --pc-config FILE        read the platform settings from FILE\n"
    "                          (default: kavro-pc.ini beside the program)\n"
    "  --pc-set SECTION.KEY=VALUE\n"
    "                          override one setting, e.g. --pc-set window.scale=2\n"
    "  --pc-program-dir DIR    keep the program's files in DIR\n"
    "  --pc-headless           run without a window\n"
    "  --pc-script FILE        drive the run from a script (implies --pc-headless\n"
    "                          unless --pc-window is given)\n"
    "  --pc-window             show the window even with a script\n"
    "  --pc-help               show this text\n";

// What parseOptions found. An empty optional means the option was not given, which buildConfig
// treats differently from a given value; settings keeps the command-line order, so a later
// override is applied after an earlier one.
struct Options {
    std::optional<std::filesystem::path> configFile;
    std::optional<std::filesystem::path> programDirectory;
    std::optional<std::filesystem::path> scriptFile;
    std::vector<std::string> settings;
    bool headless = false;
    bool window = false;
    bool help = false;
    std::vector<std::string> programArguments;
};

// Takes the --pc-* options out of argv; the rest is the program's own.
std::optional<std::string> parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!arg.starts_with("--pc-")) {
            options.programArguments.push_back(arg);
            continue;
        }
        std::string name = arg, value;
        bool hasValue = false;
        // The split is at the first '=', so "--pc-set=window.scale=2" gives the name "--pc-set"
        // and the value "window.scale=2".
        if (const size_t equals = arg.find('='); equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasValue = true;
        }
        // Without an '=' the next argument is the value and is skipped by the loop, whatever it
        // looks like: even one starting with "--pc-" is consumed here. An empty value after '='
        // counts as given.
        auto takeValue = [&]() -> bool {
            if (hasValue) {
                return true;
            }
            if (i + 1 >= argc) {
                return false;
            }
            value = argv[++i];
            return true;
        };
        const bool needsValue = name == "--pc-config" || name == "--pc-set" ||
                                name == "--pc-program-dir" || name == "--pc-script";
        if (needsValue && !takeValue()) {
            return name + " needs a value";
        }
        if (name == "--pc-config") {
            options.configFile = value;
        } else if (name == "--pc-set") {
            options.settings.push_back(value);
        } else if (name == "--pc-program-dir") {
            options.programDirectory = value;
        } else if (name == "--pc-script") {
            // The switches below take no value, so "--pc-headless=1" falls through to the
            // unknown-option error.
            options.scriptFile = value;
        } else if (name == "--pc-headless" && !hasValue) {
            options.headless = true;
        } else if (name == "--pc-window" && !hasValue) {
            options.window = true;
        } else if (name == "--pc-help" && !hasValue) {
            options.help = true;
        } else {
            return "unknown platform option " + arg + " (see --pc-help)";
        }
    }
    return std::nullopt;
}

// The link in /proc names the running binary even when it was found through PATH. If it cannot be
// read, argv[0] is resolved against the current directory instead.
std::filesystem::path executableDirectory(const char* argv0) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        self = std::filesystem::absolute(argv0, ec);
    }
    return self.parent_path();
}

// Joins the arguments with single spaces; quoting from the host shell is not restored, so an
// argument containing a space looks like two. A longer tail is cut without a message: two
// arguments of 80 characters make 161, of which 126 stay, 45 of them from the second.
std::string commandTail(const std::vector<std::string>& arguments) {
    std::string tail;
    for (const std::string& arg : arguments) {
        if (!tail.empty()) {
            tail += ' ';
        }
        tail += arg;
    }
    if (tail.size() > MaxCommandTail) {
        tail.resize(MaxCommandTail);
    }
    return tail;
}

// Reads the settings file and the overrides; prints what is wrong.
bool buildConfig(const Options& options, const std::string& name, const char* argv0,
                 PlatformConfig& config) {
    std::error_code ec;
    // The directory has to be settled first, because the default settings file is looked up in it.
    config.programDirectory = options.programDirectory
                                  ? std::filesystem::absolute(*options.programDirectory, ec)
                                  : executableDirectory(argv0);
    if (!std::filesystem::is_directory(config.programDirectory, ec)) {
        std::cerr << name << ": the program directory " << config.programDirectory.string()
                  << " does not exist\n";
        return false;
    }
    const auto file =
        options.configFile ? *options.configFile : config.programDirectory / PlatformConfigFileName;
    // A file named on the command line must exist. The default one may be missing, in which case
    // load() leaves the defaults.
    if (options.configFile && !std::filesystem::exists(file, ec)) {
        std::cerr << name << ": " << file.string() << ": no such file\n";
        return false;
    }
    if (auto error = PlatformConfig::load(file, config)) {
        std::cerr << name << ": " << error->text() << "\n";
        return false;
    }
    // Overrides come after the file so that they win over it. The first bad one ends the run.
    for (const std::string& setting : options.settings) {
        if (auto error = config.set(setting)) {
            std::cerr << name << ": " << error->text() << "\n";
            return false;
        }
    }
    std::filesystem::path user;
    // Tested after both the file and the overrides, since either may name C:. Failing to get a
    // user folder is only reported: the run goes on, with an empty path handed to
    // applyDefaultDrives.
    if (!config.driveCGiven) {
        std::string problem;
        user = userFolder(homeFolder(), problem);
        if (user.empty()) {
            std::cerr << name << ": " << problem << "; C: is /\n";
        }
    }
    applyDefaultDrives(config, user);
    return true;
}

// Picks the host for the run. A null result with stop set means a message has been printed and the
// run must not start; the caller tests stop, not the pointer.
std::unique_ptr<Host> makeHost(const Options& options, const PlatformConfig& config,
                               const std::string& name, bool& stop) {
    // A child of another program's virtual PC shows nothing of its own:
    // the parent's window is the screen.
    const bool headless =
        options.headless || config.display == DisplayMode::Headless ||
        (options.scriptFile && !options.window) ||
        std::getenv(std::string(exec::channel::ChannelVariable).c_str()) != nullptr;
    if (headless) {
        return HeadlessHost::create();
    }
    std::string problem;
    auto window = SdlHost::create(config, problem, [&](const std::string& note) {
        std::cerr << name << ": " << note << "\n";
    });
    if (window) {
        return window;
    }
    if (config.noDisplay == NoDisplay::Headless) {
        std::cerr << name << ": no display (" << problem << "); running without a window\n";
        return HeadlessHost::create();
    }
    std::cerr << name << ": no display (" << problem
              << "); not started (use --pc-headless, or set nodisplay = headless in [window])\n";
    stop = true;
    return nullptr;
}

}  // namespace

// Returns the exit code for main(). Help is answered before any settings are read, so it works
// even with a broken settings file.
int runProgram(int argc, char** argv, std::string_view dosName, const ProgramMain& program,
               FolderUse folderUse) {
    // Messages start with the name the program was called by, without its directory; the DOS name
    // stands in when argv is empty.
    const std::string name =
        argc > 0 ? std::filesystem::path(argv[0]).filename().string() : std::string(dosName);
    Options options;
    if (auto error = parseOptions(argc, argv, options)) {
        std::cerr << name << ": " << *error << "\n";
        return NotStartedExitCode;
    }
    if (options.help) {
        std::cout << Usage;
        return 0;
    }
    PlatformConfig config;
    config.dosName = std::string(dosName);
    if (!buildConfig(options, name, argc > 0 ? argv[0] : "", config)) {
        return NotStartedExitCode;
    }
    // Lives until the function returns and, being declared before the machine, outlasts it. Only
    // HeldElsewhere refuses the run; with any other outcome it continues.
    std::unique_ptr<FolderLock> folderLock;
    if (folderUse == FolderUse::Exclusive &&
        FolderLock::take(config.programDirectory, folderLock) ==
            FolderLock::Outcome::HeldElsewhere) {
        std::cerr << name << ": another " << name << " is using the program folder "
                  << config.programDirectory.string() << "; not started\n";
        return NotStartedExitCode;
    }
    // Loaded before the host is made, so a faulty script is reported without a window appearing
    // first.
    std::unique_ptr<ScriptRunner> runner;
    if (options.scriptFile) {
        Script script;
        if (auto error = Script::load(*options.scriptFile, script)) {
            std::cerr << name << ": " << error->text() << "\n";
            return NotStartedExitCode;
        }
        runner = std::make_unique<ScriptRunner>(std::move(script));
    }
    bool stop = false;
    auto host = makeHost(options, config, name, stop);
    if (stop) {
        return NotStartedExitCode;
    }
    ConfigError error;
    auto machine = Machine::create(config, std::move(host), &error);
    if (!machine) {
        std::cerr << name << ": " << error.text() << "\n";
        return NotStartedExitCode;
    }
    // Ownership passes to the machine here; runner is null afterwards, which is why the script is
    // fetched from the machine at the end.
    if (runner) {
        machine->runScript(std::move(runner));
    }
    // After the host, so these handlers replace any the window library set.
    installEndSignals();
    int exitCode = 0;
    try {
        exitCode = program(*machine, commandTail(options.programArguments));
    } catch (const detail::ProgramEnd& end) {
        // Any reason other than Exit leaves at once with its own code, and the script is not
        // asked. An Exit is handled like a normal return from the program.
        if (end.reason != detail::ProgramEnd::Reason::Exit) {
            std::cout.flush();
            return end.exitCode;
        }
        exitCode = end.exitCode;
    }
    // The script sees the program's exit code and returns the one the process will report.
    if (ScriptRunner* script = machine->script()) {
        exitCode = script->programEnded(*machine, exitCode);
    }
    std::cout.flush();
    return exitCode;
}

}  // namespace pc
