#pragma once
// Scripts that drive a program without a window (docs/headless-scripts.md):
// one step per line, run in order on the program's own thread inside
// Machine::service(), so a run is deterministic. Every wait has a timeout;
// a step that times out fails the run with a message, a screenshot of the
// failing screen and exit code ScriptFailedExitCode.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/Clock.h"
#include "pc/Keyboard.h"
#include "pc/host/KeyTable.h"

namespace pc {

class Machine;

inline constexpr int ScriptFailedExitCode = 99;

enum class StepKind : uint8_t {
    Type,        // type "text"
    Key,         // key NAME...
    MouseMove,   // mouse move X Y
    MouseDown,   // mouse down left|right
    MouseUp,     // mouse up left|right
    MouseClick,  // mouse click left|right [X Y]
    Wait,        // wait DURATION (machine clock)
    Sleep,       // sleep DURATION (real time)
    Advance,     // advance DURATION (virtual clock jumps)
    SetTime,     // settime YYYY-MM-DD HH:MM[:SS]
    WaitText,    // waittext Y COL "text" [timeout D]
    WaitGone,    // waitgone Y COL "text" [timeout D]
    WaitTone,    // waittone [HZ] [timeout D]: a tone since the last waittone
    Screenshot,  // screenshot FILE.png
    DumpPlanes,  // dumpplanes FILE
    SaveTones,   // savetones FILE
    Close,       // close (the window's close button)
    Exit,        // exit [CODE] [timeout D]: the program ends by itself
    End,         // end: stop the program now
};

struct ScriptStep {
    StepKind kind = StepKind::End;
    int line = 0;
    std::string source;          // the line as written, for messages
    std::string text;            // CP437 text of type / waittext / waitgone
    std::vector<NamedKey> keys;  // key
    int x = 0, y = 0, col = 0;   // mouse position; waittext pixel row and column
    uint16_t button = 0;         // MouseButton::Left / Right
    std::chrono::nanoseconds duration{0};
    std::chrono::nanoseconds timeout{std::chrono::seconds(10)};
    std::filesystem::path path;  // absolute
    std::optional<int> exitCode;
    std::optional<double> frequencyHz;
    DosDate date;
    DosTime time;
};

struct [[nodiscard]] ScriptError {
    std::filesystem::path file;
    int line = 0;
    std::string message;
    std::string text() const;  // "demo.script:3: unknown key name "Alt-"
};

struct Script {
    std::filesystem::path file;
    std::vector<ScriptStep> steps;

    // Relative paths in steps are taken from the script's folder.
    [[nodiscard]] static std::optional<ScriptError> parse(std::string_view text,
                                                          const std::filesystem::path& file,
                                                          Script& into);
    [[nodiscard]] static std::optional<ScriptError> load(const std::filesystem::path& file,
                                                         Script& into);
};

class ScriptRunner {
public:
    explicit ScriptRunner(Script script);

    // Runs steps until one has to wait; called by Machine::service().
    // Throws detail::ProgramEnd for "end" and failures.
    void step(Machine& machine);

    // The program ended by itself with this code: the run's exit code.
    int programEnded(Machine& machine, int exitCode);

    // Where the screenshot of a failing run goes.
    std::filesystem::path failureScreenshot() const;
    bool done() const { return m_next >= m_script.steps.size(); }
    // How long the machine may sleep before the script has something to
    // do: the rest of a wait or sleep step, else a short quantum so that
    // screen checks and typed keys keep moving.
    Clock::Duration untilDue(const Clock& clock) const;

private:
    enum class Progress : uint8_t { Done, Pending };

    Progress run(Machine& machine, const ScriptStep& step);
    Progress typeNext(Machine& machine, const ScriptStep& step);
    Progress keysNext(Machine& machine, const ScriptStep& step);
    Progress click(Machine& machine, const ScriptStep& step);
    Progress waitScreen(Machine& machine, const ScriptStep& step, bool present);
    Progress waitTone(Machine& machine, const ScriptStep& step);
    bool timedOut(const ScriptStep& step) const;
    [[noreturn]] void fail(Machine& machine, const ScriptStep& step, const std::string& message);
    void startStep(Machine& machine);

    Script m_script;
    size_t m_next = 0;
    bool m_started = false;  // the current step has begun
    size_t m_progress = 0;   // characters or keys of the current step handed over
    std::chrono::steady_clock::time_point m_realStart;
    Clock::Duration m_clockStart{0};
    std::chrono::steady_clock::time_point m_lastScreenCheck;
    bool m_inStep = false;
    size_t m_tonesMatched = 0;  // tones before this index were taken by a waittone
};

}  // namespace pc
