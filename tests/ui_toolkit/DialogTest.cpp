/*
 * Runs dialogs against a scripted platform: a test queues its keys and clicks first, then starts
 * the dialog, whose steps consume them while editing. A step reports Accepted or Cancelled, and
 * that outcome picks one of its two links unless a click names the next step. The three-field form
 * edits working copies and logs the order of its steps, so a test can check both the path taken
 * and whether the edits were kept.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/ui_toolkit/Toolkit.h"
#include "ui/Dialog.h"

namespace ui::test {
namespace {

// A click beats both links, even after Cancelled: with links 5 and 3, a click on step 9 gives 9
// either way. Without a click, Accepted takes the first link and Cancelled the second.
TEST(ContinueAt, ClickWinsOverKeyboardOrder) {
    struct Case {
        StepOutcome outcome;
        std::optional<StepId> clicked;
        StepId expected;
    };
    const StepLinks links{5, 3};
    const Case cases[] = {
        {StepOutcome::Accepted, std::nullopt, 5},
        {StepOutcome::Cancelled, std::nullopt, 3},
        {StepOutcome::Accepted, StepId{9}, 9},
        {StepOutcome::Cancelled, StepId{9}, 9},
        {StepOutcome::Accepted, FinishStep, FinishStep},
        {StepOutcome::Cancelled, LeaveStep, LeaveStep},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(continueAt(links, c.outcome, c.clicked), c.expected);
    }
}

// A three-field form as the setup pages build them: fields in keyboard
// order, a hotspot per field, OK and CANCEL.
struct Form {
    // The ids run from 1 without gaps because id - 1 indexes the arrays, and '0' + id has to stay
    // a single digit in visited.
    static constexpr StepId First = 1, Second = 2, Third = 3;
    static constexpr int Rows[3] = {150, 168, 186};

    Toolkit tk;
    std::array<std::vector<uint8_t>, 3> fields = {bytes("AAAA"), bytes("BBBB"), bytes("CCCC")};
    // Must stay declared after fields, since members initialise in declaration order and this one
    // copies it.
    std::array<std::vector<uint8_t>, 3> working = fields;
    std::string visited;
    // Bounds are top, left, bottom, right in pixels. Text column 26 starts at 26 * 8 = 208, and
    // four characters end at 240.
    std::array<Hotspot, 5> table = {{
        {150, 208, 167, 240, First, 0},
        {168, 208, 185, 240, Second, 0},
        {186, 208, 203, 240, Third, 0},
        okHotspot(FinishStep),
        cancelHotspot(LeaveStep),
    }};

    Form() {
        tk.pointer.initMouse(false);
        tk.pointer.setHotspotTable(table);
    }

    // The step's lambda captures this, so the steps must not outlive the form; run() keeps them
    // local.
    DialogStep field(StepId id, StepLinks links) {
        return {id,
                [this, id](const Arrival&) {
                    visited.push_back(static_cast<char>('0' + id));
                    const size_t i = id - 1u;
                    return tk.editor.editField(FieldKind::Text, Rows[i], 26, 4, 2, working[i]) ==
                                   EditResult::Accepted
                               ? StepOutcome::Accepted
                               : StepOutcome::Cancelled;
                },
                links};
    }

    DialogEnd run() {
        const std::array<DialogStep, 3> steps = {
            field(First, {Second, LeaveStep}),
            field(Second, {Third, First}),
            field(Third, {FinishStep, Second}),
        };
        Dialog dialog(tk.pointer, steps);
        const DialogEnd end = dialog.run(First);
        // Only a finished dialog commits the working copies; leaving it keeps fields as they were.
        if (end == DialogEnd::Finished) fields = working;
        return end;
    }
};

// Esc in the third field goes back to the second, where x overwrites the first B; two Enters then
// finish.
TEST(Dialog, KeyboardOrderForwardAndBack) {
    Form f;
    f.tk.platform.key(Enter).key(Enter).key(Esc).keys("x").key(Enter).key(Enter);
    EXPECT_EQ(f.run(), DialogEnd::Finished);
    EXPECT_EQ(f.visited, "12323");
    EXPECT_EQ(str(f.fields[1]), "xBBB");
}

// The q reaches only the working copy, so the stored field still reads AAAA after the second Esc
// takes the first step's link to LeaveStep.
TEST(Dialog, EscInTheFirstFieldLeavesWithoutSaving) {
    Form f;
    f.tk.platform.keys("q").key(Enter).keys("r").key(Esc).key(Esc);
    EXPECT_EQ(f.run(), DialogEnd::Left);
    EXPECT_EQ(f.visited, "121");
    EXPECT_EQ(str(f.fields[0]), "AAAA");
}

TEST(Dialog, ClickContinuesAtTheClickedField) {
    Form f;
    // From the first field straight to the third, then back to the first.
    f.tk.platform.clickAt(220, 190).keys("3").clickAt(220, 155).keys("1").key(Enter).key(Enter);
    f.tk.platform.key(Enter);
    EXPECT_EQ(f.run(), DialogEnd::Finished);
    EXPECT_EQ(f.visited, "13123");
    EXPECT_EQ(str(f.fields[0]), "1AAA");
    EXPECT_EQ(str(f.fields[2]), "3CCC");
}

// The click comes from the second field, so OK finishes without visiting the third, and z is kept
// only then.
TEST(Dialog, OkAndCancelWordsEndTheDialog) {
    for (const bool ok : {true, false}) {
        Form f;
        f.tk.platform.key(Enter).keys("z").clickAt(ok ? 510 : 560, 460);
        EXPECT_EQ(f.run(), ok ? DialogEnd::Finished : DialogEnd::Left);
        EXPECT_EQ(str(f.fields[1]), ok ? "zBBB" : "BBBB");
    }
}

// The right click leaves a cancel pending, so the editors of steps 2 and 1 return Cancelled at
// once and the back links lead out: 3, 2, 1, leave.
TEST(Dialog, RightClickCancelsTheWholeDialogFromAnyField) {
    Form f;
    f.tk.platform.keys("1").key(Enter).keys("2").key(Enter).keys("3");
    f.tk.platform.clickAt(300, 300, pc::MouseButton::Right);
    EXPECT_EQ(f.run(), DialogEnd::Left);
    // The cascade ran back through every step without waiting for keys.
    EXPECT_EQ(f.visited, "12321");
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(f.fields[i], Form().fields[i]);
    EXPECT_FALSE(f.tk.pointer.cancelPending());
    EXPECT_FALSE(f.tk.pointer.rightClickCancels());
    EXPECT_FALSE(f.tk.platform.starved());
}

TEST(Dialog, NestedDialogGivesTheOuterItsRightClickBack) {
    Toolkit tk;
    const std::array<DialogStep, 1> inner = {{{1, [](const Arrival&) { return StepOutcome::Accepted; }, {}}}};
    bool outerFlagAfterInner = false;
    const std::array<DialogStep, 1> outer = {{{1,
                                               [&](const Arrival&) {
                                                   Dialog d(tk.pointer, inner, false);
                                                   (void)d.run(1);
                                                   // Read while the inner dialog object still exists,
                                                   // so run() itself has to put the outer's setting
                                                   // back, not the destructor.
                                                   outerFlagAfterInner = tk.pointer.rightClickCancels();
                                                   return StepOutcome::Accepted;
                                               },
                                               {}}}};
    Dialog d(tk.pointer, outer, true);
    EXPECT_EQ(d.run(1), DialogEnd::Finished);
    EXPECT_TRUE(outerFlagAfterInner);
    EXPECT_FALSE(tk.pointer.rightClickCancels());
}

}  // namespace
}  // namespace ui::test
