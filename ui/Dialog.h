#pragma once
// The dialog model. A dialog is a small state machine whose states are its
// steps (edit this field, choose in that list, act on the choice). Each step
// runs one editField or runChooser and says whether it was accepted or
// cancelled; keyboard order then goes to the step's accepted or cancelled
// successor. A left click on a hotspot of the dialog's table ends the
// running step and is left pending; after every step the dialog dispatches
// it, and the hotspot's step is where the dialog continues. Keyboard and
// mouse thus share one set of steps. See docs/dialog-model.md.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "ui/Hotspot.h"
#include "ui/Pointer.h"

namespace ui {

enum class StepOutcome : uint8_t { Accepted, Cancelled };

// Keyboard order from one step.
struct StepLinks {
    StepId onAccepted = FinishStep;
    StepId onCancelled = LeaveStep;
};

// Where the dialog goes after a step: a dispatched click wins over the
// keyboard order.
[[nodiscard]] constexpr StepId continueAt(StepLinks links, StepOutcome outcome,
                                          std::optional<StepId> clicked) {
    if (clicked) return *clicked;
    return outcome == StepOutcome::Accepted ? links.onAccepted : links.onCancelled;
}

enum class DialogEnd : uint8_t { Finished, Left };

// How a step was reached: by keyboard order, or by a click on this hotspot
// (whose tag may say which word was clicked).
using Arrival = std::optional<Hotspot>;

struct DialogStep {
    StepId id = 0;
    std::function<StepOutcome(const Arrival& arrival)> run;
    StepLinks links;
};

class Dialog {
public:
    // With rightClickCancels, a right click anywhere cancels the whole dialog
    // through the cancel cascade.
    Dialog(Pointer& pointer, std::span<const DialogStep> steps, bool rightClickCancels = true);

    // Runs the steps from `first` until a step leads to FinishStep or
    // LeaveStep. An unknown step ends the dialog as left.
    [[nodiscard]] DialogEnd run(StepId first, const Arrival& arrival = std::nullopt);

private:
    const DialogStep* find(StepId id) const;

    Pointer& m_pointer;
    std::span<const DialogStep> m_steps;
    bool m_rightClickCancels;
};

}  // namespace ui
