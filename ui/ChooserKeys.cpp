/*
 * Decides what a key means to a chooser without touching the screen or the list. Extended keys are
 * judged by scan code and all others by character, and the caller applies the resulting action,
 * using nextItem and previousItem for moves.
 */
#include "ui/ChooserKeys.h"

#include "ui/KeyCodes.h"

namespace ui {

namespace {
bool isPagingScan(uint8_t scan) {
    switch (scan) {
        case keys::ScanPageUp:
        case keys::ScanPageDown:
        case keys::ScanUp:
        case keys::ScanDown:
        case keys::ScanHome:
        case keys::ScanEnd:
            return true;
        default:
            return false;
    }
}
}  // namespace

ChooserKeyDecision decideChooserKey(pc::KeyEntry key, Orientation orientation, bool passPagingKeys,
                                    std::span<const uint8_t> hotKeys) {
    if (keys::isExtended(key)) {
        const bool horizontal = orientation == Orientation::Horizontal;
        const uint8_t nextScan = horizontal ? keys::ScanRight : keys::ScanDown;
        const uint8_t previousScan = horizontal ? keys::ScanLeft : keys::ScanUp;
        // The arrows along the list are tested before paging keys, so in a vertical list Up and
        // Down move the mark even with passPagingKeys set, while in a horizontal one they are
        // handed back.
        if (key.scanCode == nextScan) {
            return {ChooserKeyAction::Next};
        }
        if (key.scanCode == previousScan) {
            return {ChooserKeyAction::Previous};
        }
        if (passPagingKeys && isPagingScan(key.scanCode)) {
            return {ChooserKeyAction::PassPaging};
        }
        return {};
    }
    if (key.character == keys::Enter) {
        return {ChooserKeyAction::Choose};
    }
    if (key.character == keys::Escape) {
        return {ChooserKeyAction::Cancel};
    }
    // Bytes 0 and 1 belong to item 1, and byte 4 gives 4 / 2 + 1 = item 3. With duplicates the
    // first match wins.
    for (size_t p = 0; p < hotKeys.size(); ++p) {
        if (hotKeys[p] == key.character) {
            return {ChooserKeyAction::HotKey, static_cast<uint16_t>(p / 2 + 1)};
        }
    }
    return {};
}

uint16_t nextItem(uint16_t selected, uint16_t count) {
    if (count == 0) {
        return selected;
    }
    // A number out of range is brought back as well: with 5 items, both 0 and 5 lead to 1.
    return selected >= count ? 1 : static_cast<uint16_t>(selected + 1);
}

uint16_t previousItem(uint16_t selected, uint16_t count) {
    if (count == 0) {
        return selected;
    }
    return selected <= 1 || selected > count ? count : static_cast<uint16_t>(selected - 1);
}

}  // namespace ui
