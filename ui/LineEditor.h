#pragma once
// editField: the line editor for every text field of the program. Edits a
// fixed-length blank-padded field in place on screen with a blinking cursor
// bar; the field changes only when the edit is accepted.

#include <cstdint>
#include <span>

#include "ui/Display.h"
#include "ui/LineEditRules.h"
#include "ui/Pointer.h"
#include "ui/ToolkitPlatform.h"

namespace ui {

enum class EditResult : uint8_t { Accepted, Cancelled };

// Blink rhythm in BIOS ticks: the bar shows for ticks 0-6 and hides for
// 7-12 after the reference, which then restarts.
inline constexpr uint32_t CursorShownTicks = 6;
inline constexpr uint32_t CursorPeriodTicks = 12;

class LineEditor {
public:
    LineEditor(ToolkitPlatform& platform, Display& display, Pointer& pointer);

    // Accepted on Enter or on a click that hit the current hotspot table (the
    // click stays pending for dispatchClick); cancelled on Esc or at once
    // while cancelPending is set. `length` is ignored for the macro kind,
    // whose field must hold 256 bytes. `colour` is the field's planeMask.
    [[nodiscard]] EditResult editField(FieldKind kind, int y, int x, size_t length, uint8_t colour,
                                       std::span<uint8_t> field);

private:
    void drawFrom(size_t from);
    void drawCursorBar(bool shown);
    void blinkStep(uint32_t biosTicks);
    // After a blinkStep at `biosTicks`: the ticks until the bar next changes.
    uint32_t quietTicks(uint32_t biosTicks) const;
    void restartBlink();
    EditResult finish(EditResult result, std::span<uint8_t> field);

    ToolkitPlatform& m_platform;
    Display& m_display;
    Pointer& m_pointer;

    LineEditState m_state;
    int m_y = 0;
    int m_x = 0;
    uint8_t m_colour = 2;
    bool m_barDrawn = false;
    size_t m_barPosition = 0;  // screen column offset of the drawn bar
    uint32_t m_blinkReference = 0;
};

}  // namespace ui
