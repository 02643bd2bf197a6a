#pragma once
// The modal chooser: the user picks one word of a SelectionList with the
// arrow keys, a hot letter, Enter or a click; Esc keeps the starting word.
// The selected word is marked with a chevron on either side.

#include <cstdint>

#include "ui/ChooserKeys.h"
#include "ui/Display.h"
#include "ui/Hotspot.h"
#include "ui/Pointer.h"
#include "ui/TerminalKeepAlive.h"
#include "ui/TerminalLive.h"
#include "ui/ToolkitPlatform.h"

namespace ui {

enum class ChooserOutcome : uint8_t { Chosen = 0, Cancelled = 1, PagingKey = 2 };

struct ChooserResult {
    ChooserOutcome outcome = ChooserOutcome::Chosen;
    uint8_t scanCode = 0;  // for PagingKey
};

class Chooser {
public:
    // While the terminal is live the chooser keeps it running through terminal.
    Chooser(ToolkitPlatform& platform, Display& display, Pointer& pointer, const TerminalLive& live,
            TerminalKeepAlive& terminal);

    // Runs until a word is chosen, the user cancels, a paging key is handed
    // back (passPagingKeys) or a click lands on a hotspot. The list's
    // `selected` is updated in place. The pointer is hidden on return and
    // the chosen word keeps its chevrons.
    [[nodiscard]] ChooserResult runChooser(SelectionList& list, Orientation orientation);

    void markItem(const SelectionList& list, uint16_t item);
    void unmarkItem(const SelectionList& list, uint16_t item);

private:
    enum class ClickStep : uint8_t { None, Continue, Return };
    ClickStep takeClick(SelectionList& list, uint16_t start);

    ToolkitPlatform& m_platform;
    Display& m_display;
    Pointer& m_pointer;
    const TerminalLive& m_live;
    TerminalKeepAlive& m_terminal;
};

}  // namespace ui
