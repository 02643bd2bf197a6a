/*
 * Runs a blocking edit loop that joins the key rules to the screen, the blinking bar and the
 * pointer. Edits happen in m_state, and finish copies them to the caller's field on acceptance.
 * Each pass updates the blink, checks for a click, waits until the bar is next due to change, then
 * polls for a key. After a key the changed part is redrawn and the blink starts over.
 */
#include "ui/LineEditor.h"

#include <algorithm>

#include "pc/Clock.h"
#include "ui/KeyCodes.h"

namespace ui {

namespace {

// A reference 2 ticks before midnight and a count of 3 after it give 3 + TicksPerDay -
// (TicksPerDay - 2) = 5.
uint32_t ticksSince(uint32_t reference, uint32_t now) {
    // The BIOS count wraps at midnight.
    return now >= reference ? now - reference : now + pc::TicksPerDay - reference;
}
}  // namespace

LineEditor::LineEditor(ToolkitPlatform& platform, Display& display, Pointer& pointer)
    : m_platform(platform), m_display(display), m_pointer(pointer) {}

// A macro ignores `from` and redraws its whole window, since a scroll changes what every column
// shows.
void LineEditor::drawFrom(size_t from) {
    PointerHidden hidden(m_pointer);
    m_display.setPen(m_colour, 0);
    if (m_state.isMacro()) {
        const auto window = std::span(m_state.text).subspan(m_state.windowStart, MacroWindowColumns);
        m_display.drawText(m_y, m_x, window);
        return;
    }
    const auto rest = m_state.working().subspan(from);
    m_display.drawText(m_y, m_x + static_cast<int>(from), rest);
}

void LineEditor::drawCursorBar(bool shown) {
    const size_t column = m_state.isMacro() ? m_state.windowColumn() : m_state.cursor;
    if (!shown && !m_barDrawn) {
        return;
    }
    PointerHidden hidden(m_pointer);
    // The old bar is removed at the column where it was drawn, because the cursor may have moved
    // since.
    if (m_barDrawn) {
        m_display.setPen(m_colour, m_colour);
        m_display.fillRect(m_y + CellHeight, m_x + static_cast<int>(m_barPosition), 1, 1);
        m_barDrawn = false;
    }
    if (shown) {
        m_display.setPen(m_colour, 0);
        m_display.fillRect(m_y + CellHeight, m_x + static_cast<int>(column), 1, 1);
        m_barDrawn = true;
        m_barPosition = column;
    }
}

void LineEditor::restartBlink() { m_blinkReference = m_platform.clock().biosTicks(); }

void LineEditor::blinkStep(uint32_t biosTicks) {
    const uint32_t t = ticksSince(m_blinkReference, biosTicks);
    // The new period starts at the current tick, so a long gap between calls causes one restart
    // and no catching up.
    if (t > CursorPeriodTicks) {
        m_blinkReference = biosTicks;
        if (!m_barDrawn) drawCursorBar(true);
        return;
    }
    const bool shown = t <= CursorShownTicks;
    if (shown != m_barDrawn) {
        drawCursorBar(shown);
    }
}

// Counts to the first tick of the next phase: at t = 4 it returns 3 (the bar hides at 7), at t = 9
// it returns 4 (the period restarts at 13).
uint32_t LineEditor::quietTicks(uint32_t biosTicks) const {
    const uint32_t t = ticksSince(m_blinkReference, biosTicks);
    if (t <= CursorShownTicks) {
        return CursorShownTicks + 1 - t;
    }
    return t <= CursorPeriodTicks ? CursorPeriodTicks + 1 - t : 1;
}

EditResult LineEditor::finish(EditResult result, std::span<uint8_t> field) {
    drawCursorBar(false);
    if (result == EditResult::Accepted) {
        std::span<uint8_t> working = std::span(m_state.text).first(m_state.length);
        if (m_state.kind == FieldKind::HexNumber) {
            rightJustifyHex(working);
        }
        std::copy(working.begin(), working.end(), field.begin());
    }
    // Justifying moved the digits after they were last drawn, so the screen needs the final text.
    if (m_state.kind == FieldKind::HexNumber && result == EditResult::Accepted) {
        drawFrom(0);
    }
    // The field now holds the new text after acceptance and the old text after a cancel, so
    // reloading from it suits both.
    if (m_state.isMacro()) {
        // The macro field shows its first 50 characters again.
        std::copy_n(field.begin(), m_state.length, m_state.text.begin());
        m_state.windowStart = 0;
        drawFrom(0);
    }
    m_pointer.hidePointer();
    return result;
}

EditResult LineEditor::editField(FieldKind kind, int y, int x, size_t length, uint8_t colour,
                                 std::span<uint8_t> field) {
    // Both early returns come before showPointer, so they need no matching hidePointer; later
    // exits go through finish, which makes that call.
    if (m_pointer.cancelPending()) {
        return EditResult::Cancelled;
    }
    const std::span<uint8_t> target =
        kind == FieldKind::Macro ? field : field.first(std::min(length, field.size()));
    if (!m_state.begin(kind, target)) {
        return EditResult::Cancelled;
    }
    m_y = y;
    m_x = x;
    m_colour = static_cast<uint8_t>(colour & 0x0F);
    m_barDrawn = false;
    m_pointer.showPointer();
    restartBlink();
    drawCursorBar(true);
    drawFrom(0);
    for (;;) {
        // One tick reading serves both the blink and the wait, so quietTicks measures from the
        // state blinkStep has just set.
        const uint32_t ticks = m_platform.clock().biosTicks();
        blinkStep(ticks);
        if (m_pointer.pollClick()) {
            return finish(EditResult::Accepted, target);
        }
        // Until the bar's next change only a key or a click can change
        // anything here, and both end the poll's sleep.
        m_platform.quietFor(ticks, quietTicks(ticks));
        const std::optional<pc::KeyEntry> key = m_platform.pollKey();
        if (!key) {
            continue;
        }
        // Text left of both the old and new cursor is unchanged, so drawing starts at the smaller.
        // Typing at 5 moves to 6 and redraws from 5; Backspace at 5 moves to 4 and redraws from 4.
        const size_t before = m_state.cursor;
        const bool insertMode = (m_platform.keyboard().flags() & pc::KeyFlag::Insert) != 0;
        switch (applyEditKey(m_state, *key, insertMode)) {
            case EditKeyResult::Accept:
                return finish(EditResult::Accepted, target);
            case EditKeyResult::Cancel:
                return finish(EditResult::Cancelled, target);
            case EditKeyResult::Continue:
                break;
        }
        drawFrom(std::min(before, m_state.cursor));
        // Restarting here keeps the bar visible for a full shown phase after a key.
        restartBlink();
        drawCursorBar(true);
    }
}

}  // namespace ui
