#pragma once
// The seven communication choice groups of a phone book entry (port, rate,
// parity, data bits, stop bits, flow control, local echo), laid out as on
// the setup dialog's Communication page, worked on a copy of the bytes.

#include <cstdint>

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
    // Runs the groups in order; Esc goes back a group, Esc in the first
    // leaves. True when the last group was completed.
    [[nodiscard]] bool run(EntryComm& bytes);

private:
    void highlight(size_t group, uint8_t value);

    ui::Display& m_display;
    ui::Pointer& m_pointer;
    ui::Chooser& m_chooser;
};

}  // namespace phonebook
