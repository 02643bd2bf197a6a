// Arbitrary text through the platform's parsers: the settings file, one
// --pc-set override, and a script. The first byte picks the parser. Checks
// that whatever parses lies within the ranges the rest of the platform
// relies on (screen cells, mouse positions, settings limits).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pc/PlatformConfig.h"
#include "pc/Script.h"
#include "pc/Vga.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The callers ignore whether the text was accepted, so these ranges must hold after a refused text
// too. Both ends of each range are allowed.
void checkConfig(const pc::PlatformConfig& config) {
    check(config.scale >= 0 && config.scale <= 8);
    check(config.volumePercent >= 0 && config.volumePercent <= 100);
    check(config.conventionalKilobytes >= 64 && config.conventionalKilobytes <= 640);
    for (const auto& [letter, path] : config.drives) {
        check(letter >= 'A' && letter <= 'Z');
    }
}

void checkScript(const pc::Script& script) {
    for (const pc::ScriptStep& step : script.steps) {
        // Asked of every step, whatever its kind.
        check(step.timeout.count() > 0);
        if (step.kind == pc::StepKind::WaitText || step.kind == pc::StepKind::WaitGone) {
            // The text is taken as 16 pixel rows high and must fit whole: on a 480-row screen y
            // may be at most 464, and ten characters in 80 columns may start at column 70 but not
            // at 71.
            check(step.y >= 0 && step.y + 16 <= pc::ScreenHeight);
            check(step.col >= 0 &&
                  step.col + static_cast<int>(step.text.size()) <= pc::TextColumns);
            // The column test alone would let an empty text through.
            check(!step.text.empty());
        }
        if (step.kind == pc::StepKind::MouseMove) {
            check(step.x >= 0 && step.x < pc::ScreenWidth && step.y >= 0 &&
                  step.y < pc::ScreenHeight);
        }
        // An Exit step may carry no code; one that is given must fit the 0 to 255 of a process
        // exit status.
        if (step.kind == pc::StepKind::Exit && step.exitCode) {
            check(*step.exitCode >= 0 && *step.exitCode <= 255);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
        case 0: {
            pc::PlatformConfig config;
            (void)config.parse(text, "/fuzz/kavro-pc.ini");
            checkConfig(config);
            break;
        }
        case 1: {
            pc::PlatformConfig config;
            (void)config.set(text);
            checkConfig(config);
            break;
        }
        default: {
            pc::Script script;
            // parse gives back something that tests true when it fails, so the steps are checked
            // only after a success; what a refused text left in the script is not looked at.
            if (!pc::Script::parse(text, "/fuzz/run.script", script)) {
                checkScript(script);
            }
            break;
        }
    }
    return 0;
}
