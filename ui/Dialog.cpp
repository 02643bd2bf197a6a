/*
 * Runs a dialog as a loop over its steps: each step's outcome, or a click dispatched after it,
 * names the next step until an end marker comes up. The pointer's cancel flag and right-click mode
 * are set for the length of the run.
 */
#include "ui/Dialog.h"

namespace ui {

Dialog::Dialog(Pointer& pointer, std::span<const DialogStep> steps, bool rightClickCancels)
    : m_pointer(pointer), m_steps(steps), m_rightClickCancels(rightClickCancels) {}

const DialogStep* Dialog::find(StepId id) const {
    for (const DialogStep& step : m_steps) {
        // The first step with a matching id wins.
        if (step.id == id) return &step;
    }
    return nullptr;
}

DialogEnd Dialog::run(StepId first, const Arrival& firstArrival) {
    // A dialog opened from a step of another gives the outer one its right
    // click back when it closes.
    const PointerModeScope outerModes(m_pointer);
    m_pointer.setCancelPending(false);
    m_pointer.setRightClickCancels(m_rightClickCancels);
    StepId current = first;
    Arrival arrival = firstArrival;
    DialogEnd end = DialogEnd::Left;
    for (;;) {
        if (current == FinishStep || current == LeaveStep) {
            end = current == FinishStep ? DialogEnd::Finished : DialogEnd::Left;
            break;
        }
        const DialogStep* step = find(current);
        // end is still Left here, so a missing step or one without a function leaves the dialog.
        if (step == nullptr || !step->run) {
            break;
        }
        const StepOutcome outcome = step->run(arrival);
        // Dispatching replaces the arrival each time, so a step reached by the keyboard never sees
        // an earlier click.
        arrival = m_pointer.dispatchClick();
        current = continueAt(step->links, outcome,
                             arrival ? std::optional<StepId>(arrival->step) : std::nullopt);
    }
    // A cancel that ended this dialog must not carry over into an outer one, whose next chooser
    // would return at once.
    m_pointer.setCancelPending(false);
    return end;
}

}  // namespace ui
