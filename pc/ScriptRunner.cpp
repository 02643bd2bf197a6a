// Running a parsed script inside Machine::service(), one step at a time.

#include "pc/Script.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "pc/Cp437.h"
#include "pc/Machine.h"
#include "pc/ScreenCapture.h"
#include "pc/detail/ProgramEnd.h"
#include "pc/host/HostInput.h"

namespace pc {

namespace {

using namespace std::chrono_literals;

// Carries out the steps of a script while the program runs, handing control back whenever a step
// has to wait. step() calls run() for the current step until one is Pending; the next call resumes
// that same step from m_progress and the start times that startStep recorded. Timeouts and sleeps
// count real time, while waits and the hold of a click count the machine's clock. A run leaves
// through the ProgramEnd exception, thrown when the steps run out, at an end step or by fail(). If
// the program ends first, programEnded() judges whether the script expected that.
constexpr auto ScreenCheckInterval = 10ms;
// Measured on the machine's clock, so with a virtual clock the button stays down until that clock
// has moved on by 50 ms.
constexpr auto ClickHold = 50ms;
// How often an idle machine looks at a step that waits for the screen or
// for keys to be taken.
constexpr Clock::Duration ActiveStepQuantum = 10ms;

// Lists the tones for the message of a failed waittone. Adding 0.5 before the cast rounds to the
// nearest whole number: 440.6 is shown as 441 Hz. Each entry starts with a space because the text
// follows a colon.
std::string describeTones(const std::vector<Tone>& tones) {
    std::ostringstream out;
    for (const Tone& t : tones) {
        out << " " << static_cast<long>(t.frequencyHz + 0.5) << " Hz";
    }
    return tones.empty() ? " none" : out.str();
}

}  // namespace

ScriptRunner::ScriptRunner(Script script) : m_script(std::move(script)) {}

// Puts the picture beside the script: demo.script gives demo-failed.png in the same folder.
std::filesystem::path ScriptRunner::failureScreenshot() const {
    std::filesystem::path shot = m_script.file;
    shot.replace_filename(m_script.file.stem().string() + "-failed.png");
    return shot;
}

// Resets what belongs to a single step. Both clocks are noted, since a step may wait on one and
// time out on the other. Clearing m_lastScreenCheck keeps the previous step from delaying the
// first look at the screen. m_tonesMatched is left alone, because it has to carry over from one
// waittone to the next.
void ScriptRunner::startStep(Machine& machine) {
    m_started = true;
    m_progress = 0;
    m_realStart = std::chrono::steady_clock::now();
    m_clockStart = machine.clock().elapsed();
    m_lastScreenCheck = {};
}

// For a wait of 2 s with 1.5 s gone this returns 500 ms. Every other step, and one that has not
// started, gets the 10 ms quantum.
Clock::Duration ScriptRunner::untilDue(const Clock& clock) const {
    if (!m_started || done()) {
        return ActiveStepQuantum;
    }
    const ScriptStep& current = m_script.steps[m_next];
    Clock::Duration left = ActiveStepQuantum;
    if (current.kind == StepKind::Wait) {
        left = current.duration - (clock.elapsed() - m_clockStart);
    } else if (current.kind == StepKind::Sleep) {
        left = current.duration - (std::chrono::steady_clock::now() - m_realStart);
    }
    // An overdue step would give a negative time; zero tells the caller not to sleep at all.
    return std::max(left, Clock::Duration::zero());
}

// Uses real time even when the machine's clock is virtual, so a clock that stands still cannot
// keep a step waiting forever. The count starts with the step, not with its last progress.
bool ScriptRunner::timedOut(const ScriptStep& step) const {
    return std::chrono::steady_clock::now() - m_realStart >= step.timeout;
}

void ScriptRunner::step(Machine& machine) {
    // If carrying out a step leads back into this method, the inner call does nothing. Otherwise
    // it would run the current step a second time while the first is still under way.
    if (m_inStep) {
        return;
    }
    m_inStep = true;
    // Clears the flag on every way out, including the exceptions thrown by fail() and the end
    // step.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_inStep};
    // Steps that finish at once run back to back within one call; the loop is left only by a
    // Pending step or when the list is used up. A step is started once and keeps its state over as
    // many calls as it needs.
    while (m_next < m_script.steps.size()) {
        const ScriptStep& current = m_script.steps[m_next];
        if (!m_started) {
            startStep(machine);
        }
        if (run(machine, current) == Progress::Pending) {
            return;
        }
        machine.wake();  // what the step did counts as activity for the idle rule
        ++m_next;
        m_started = false;
    }
    // A script that runs out of steps stops the program with code 0, just like an explicit end. A
    // script without steps does so on the first call.
    throw detail::ProgramEnd{0, detail::ProgramEnd::Reason::ScriptEnd};
}

// Only a current exit step whose code matches, or that names none, accepts the ending. With "exit
// 3" and a program that returns 0, the run fails and returns 99. Once the script is done the
// program's code passes through unchanged.
int ScriptRunner::programEnded(Machine& machine, int exitCode) {
    if (done()) {
        return exitCode;
    }
    const ScriptStep& current = m_script.steps[m_next];
    std::string message;
    if (current.kind != StepKind::Exit) {
        message = "the program ended (exit code " + std::to_string(exitCode) + ") before this step";
    } else if (current.exitCode && *current.exitCode != exitCode) {
        message = "the program ended with exit code " + std::to_string(exitCode) + ", not " +
                  std::to_string(*current.exitCode);
    } else {
        m_next = m_script.steps.size();
        return exitCode;
    }
    // fail() always throws, and here the exception is caught because the caller expects the exit
    // code as a return value.
    try {
        fail(machine, current, message);
    } catch (const detail::ProgramEnd& end) {
        return end.exitCode;
    }
}

// The message goes out before the screenshot is tried, so it is not lost if saving fails; then
// just the second message is left out.
void ScriptRunner::fail(Machine& machine, const ScriptStep& step, const std::string& message) {
    std::cerr << m_script.file.string() << ":" << step.line << ": " << step.source << ": "
              << message << "\n";
    const auto shot = failureScreenshot();
    if (machine.saveScreenshot(shot)) {
        std::cerr << m_script.file.string() << ":" << step.line << ": the screen is in "
                  << shot.string() << "\n";
    }
    std::cerr.flush();
    // Marks the script as done before throwing, so that a later programEnded() does not report a
    // second failure.
    m_next = m_script.steps.size();
    throw detail::ProgramEnd{ScriptFailedExitCode, detail::ProgramEnd::Reason::ScriptFailed};
}

// For "ab" the first call pushes a and returns Pending; a later call, once the buffer is empty,
// pushes b and returns Done. Done therefore means that the last key was handed over, not that it
// was read. The timeout covers the whole text and is checked only while a key is still waiting.
ScriptRunner::Progress ScriptRunner::typeNext(Machine& machine, const ScriptStep& step) {
    // One key at a time: the next goes in when the program has taken the last,
    // so a program that flushes type-ahead loses nothing.
    if (m_progress >= step.text.size()) {
        return Progress::Done;
    }
    if (machine.keyboard().peek()) {
        if (timedOut(step)) {
            fail(machine, step, "the program did not read the typed keys");
        }
        return Progress::Pending;
    }
    (void)machine.keyboard().push(entryForCharacter(static_cast<uint8_t>(step.text[m_progress++])));
    return m_progress >= step.text.size() ? Progress::Done : Progress::Pending;
}

// Paced like typeNext, with one key per call and only into an empty buffer, but each key goes
// through the host's key translation instead of being pushed as a character.
ScriptRunner::Progress ScriptRunner::keysNext(Machine& machine, const ScriptStep& step) {
    if (m_progress >= step.keys.size()) {
        return Progress::Done;
    }
    if (machine.keyboard().peek()) {
        if (timedOut(step)) {
            fail(machine, step, "the program did not read the keys");
        }
        return Progress::Pending;
    }
    const NamedKey& named = step.keys[m_progress++];
    HostKey key = translateKeyDown(named.key, named.modifiers);
    const bool printable = named.key >= 0x20 && named.key < 0x7F;
    // Applies only when the translation has no use for the key. The letter a with Shift becomes
    // 'A' here and is pushed as that character.
    if (key.action == HostKeyAction::Ignore && printable) {
        // A plain character key types its character, as the window's text input does.
        char c = static_cast<char>(named.key);
        if (named.modifiers & KMOD_SHIFT) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        key = HostKey{HostKeyAction::Push, entryForCharacter(static_cast<uint8_t>(c)), false};
    }
    (void)deliverHostKey(machine, key);
    return m_progress >= step.keys.size() ? Progress::Done : Progress::Pending;
}

// Works in two phases told apart by m_progress: 0 presses the button, 1 waits and then releases
// it. The press always returns Pending, so the program gets to run while the button is down.
ScriptRunner::Progress ScriptRunner::click(Machine& machine, const ScriptStep& step) {
    if (m_progress == 0) {
        if (step.x >= 0) {
            machine.mouse().hostMoveTo(step.x, step.y);
        }
        machine.mouse().hostButton(step.button, true);
        m_progress = 1;
        // Restarts the time so that the hold is counted from the press itself.
        m_clockStart = machine.clock().elapsed();
        return Progress::Pending;
    }
    // Held long enough for a program that polls function 3 to see it down.
    if (machine.clock().elapsed() - m_clockStart < ClickHold) {
        return Progress::Pending;
    }
    machine.mouse().hostButton(step.button, false);
    return Progress::Done;
}

ScriptRunner::Progress ScriptRunner::waitScreen(Machine& machine, const ScriptStep& step,
                                                bool present) {
    const auto now = std::chrono::steady_clock::now();
    // Rendering and comparing a frame on every call would be costly, so looks are at least 10 ms
    // apart. A step that has timed out skips this limit, which gives the screen one last look
    // before the step fails.
    if (now - m_lastScreenCheck < ScreenCheckInterval && !timedOut(step)) {
        return Progress::Pending;
    }
    m_lastScreenCheck = now;
    auto frame = std::make_unique<IndexedFrame>();
    machine.vga().render(*frame, false);
    // One comparison serves both commands: waittext is done when the text is there, waitgone when
    // it is not.
    if (showsText(*frame, step.y, step.col, step.text) == present) {
        return Progress::Done;
    }
    if (timedOut(step)) {
        const std::string shown =
            cp437ToUtf8(readText(*frame, step.y, step.col, static_cast<int>(step.text.size())));
        fail(machine, step,
             std::string(present ? "the text did not appear" : "the text did not go away") +
                 " within " +
                 std::to_string(
                     std::chrono::duration_cast<std::chrono::milliseconds>(step.timeout).count()) +
                 " ms; the screen shows \"" + shown + "\" there");
    }
    return Progress::Pending;
}

ScriptRunner::Progress ScriptRunner::waitTone(Machine& machine, const ScriptStep& step) {
    // Each waittone takes tones after the one the previous waittone matched,
    // so a beep that began before this step still counts, but only once.
    const auto tones = machine.speaker().tones();
    // With tones of 440, 880 and 440 Hz, "waittone 880" matches index 1 and sets m_tonesMatched to
    // 2, so a following "waittone 440" takes the third tone, not the first. Tones passed over on
    // the way to a match are used up as well.
    for (size_t i = m_tonesMatched; i < tones.size(); ++i) {
        const double hz = tones[i].frequencyHz;
        // Allows 1 percent either way, so 440 accepts about 435.6 to 444.4 Hz. Without a frequency
        // the first new tone matches.
        if (!step.frequencyHz || std::abs(hz - *step.frequencyHz) <= *step.frequencyHz * 0.01) {
            m_tonesMatched = i + 1;
            return Progress::Done;
        }
    }
    if (timedOut(step)) {
        fail(machine, step,
             "no such tone within the timeout; tones so far:" + describeTones(tones));
    }
    return Progress::Pending;
}

// Called again with the same step for as long as it returns Pending, so a case that can wait must
// not repeat its effect. The cases that act directly return Done the first time.
ScriptRunner::Progress ScriptRunner::run(Machine& machine, const ScriptStep& step) {
    switch (step.kind) {
        case StepKind::Type:
            return typeNext(machine, step);
        case StepKind::Key:
            return keysNext(machine, step);
        case StepKind::MouseMove:
            machine.mouse().hostMoveTo(step.x, step.y);
            return Progress::Done;
        case StepKind::MouseDown:
            machine.mouse().hostButton(step.button, true);
            return Progress::Done;
        case StepKind::MouseUp:
            machine.mouse().hostButton(step.button, false);
            return Progress::Done;
        case StepKind::MouseClick:
            return click(machine, step);
        case StepKind::Wait:
            return machine.clock().elapsed() - m_clockStart >= step.duration ? Progress::Done
                                                                             : Progress::Pending;
        case StepKind::Sleep:
            return std::chrono::steady_clock::now() - m_realStart >= step.duration
                       ? Progress::Done
                       : Progress::Pending;
        case StepKind::Advance:
            // Checked when the step runs, because the clock mode is a property of the machine that
            // the parser does not see.
            if (machine.clock().mode() != Clock::Mode::Virtual) {
                fail(machine, step, "advance needs the virtual clock (clock.mode=virtual)");
            }
            machine.clock().advance(step.duration);
            return Progress::Done;
        case StepKind::SetTime:
            machine.clock().setWallTime(step.date, step.time);
            return Progress::Done;
        case StepKind::WaitText:
            return waitScreen(machine, step, true);
        case StepKind::WaitGone:
            return waitScreen(machine, step, false);
        case StepKind::WaitTone:
            return waitTone(machine, step);
        case StepKind::Screenshot:
            if (!machine.saveScreenshot(step.path)) {
                fail(machine, step, "cannot write " + step.path.string());
            }
            return Progress::Done;
        case StepKind::DumpPlanes:
            if (!dumpPlanes(machine.vga(), step.path)) {
                fail(machine, step, "cannot write " + step.path.string());
            }
            return Progress::Done;
        case StepKind::SaveTones: {
            // If the file cannot be opened the stream is already in a failed state, the writes do
            // nothing, and the test after the loop reports it.
            std::ofstream out(step.path, std::ios::trunc);
            for (const Tone& tone : machine.speaker().tones()) {
                char line[96];
                std::snprintf(line, sizeof line, "%.2f %.3f %.3f\n", tone.frequencyHz,
                              tone.start.count() / 1e6, tone.length.count() / 1e6);
                out << line;
            }
            if (!out) {
                fail(machine, step, "cannot write " + step.path.string());
            }
            return Progress::Done;
        }
        case StepKind::Close:
            // Waits until the program has taken the keys of earlier steps, so that the close
            // request does not overtake them.
            if (machine.keyboard().peek()) {
                if (timedOut(step)) {
                    fail(machine, step, "the program did not read the keys");
                }
                return Progress::Pending;
            }
            machine.requestClose();
            return Progress::Done;
        // Never returns Done: the step is completed by programEnded() when the program ends. Until
        // then it can only go on waiting or time out.
        case StepKind::Exit:
            if (timedOut(step)) {
                fail(machine, step, "the program did not end within the timeout");
            }
            return Progress::Pending;
        case StepKind::End:
            throw detail::ProgramEnd{0, detail::ProgramEnd::Reason::ScriptEnd};
    }
    return Progress::Done;
}

}  // namespace pc
