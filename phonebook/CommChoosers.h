#pragma once
// The seven communication choice groups of a phone book entry (port, rate,
// parity, data bits, stop bits, flow control, local echo), laid out as on
// the setup dialog's Communication page, worked on a copy of the bytes.

#include <cstdint>
#include <span>

#include "phonebook/DialSettings.h"
#include "ui/Chooser.h"
#include "ui/Display.h"
#include "ui/Pointer.h"

namespace phonebook {

class CommChoosers {
public:
    CommChoosers(ui::Display& display, ui::Pointer& pointer, ui::Chooser& chooser)
        : m_display(display), m_pointer(pointer), m_chooser(chooser) {}

    // Labels, choices and the highlight of each group's current byte; bytes
    // out of range are shown and chosen as their built-in value.
    void draw(const EntryComm& bytes);
    void clear();
    enum class End : uint8_t { Completed, Cancelled, Clicked };
    // Runs the groups in order; Esc goes back a group, Esc in the first
    // leaves. A click on a control outside the groups ends the run with
    // the click left pending for the dialog.
    // otherControls are the dialog's other click targets.
    [[nodiscard]] End run(EntryComm& bytes, std::span<const ui::ListItem> otherControls);

private:
    void highlight(size_t group, uint8_t value);

    ui::Display& m_display;
    ui::Pointer& m_pointer;
    ui::Chooser& m_chooser;
};

}  // namespace phonebook
