/*
 * Turns a key into a new list position and tells the caller whether the rows have to be redrawn,
 * keeping no state of its own.
 */
#include "phonebook/ListPaging.h"

#include <algorithm>

#include "ui/KeyCodes.h"

namespace phonebook {

ListMove moveList(ListPosition p, ListKey key) {
    switch (key) {
    case ListKey::PageDown:
        // A step of 13 over 14 rows keeps one entry in view: from top 1 the next top is 14. Near
        // the end it is clamped, so 480 + 13 becomes 487.
        return {{std::min(p.top + PageStep, LastTop), p.row}, true};
    case ListKey::PageUp:
        return {{std::max(p.top - PageStep, 1), p.row}, true};
    case ListKey::Up:
        // The highlight moves inside the page first; the page scrolls only from its edge row.
        if (p.row > 1) {
            return {{p.top, p.row - 1}, false};
        }
        if (p.top > 1) {
            return {{p.top - 1, p.row}, true};
        }
        return {p, false};
    case ListKey::Down:
        if (p.row < ListRows) {
            return {{p.top, p.row + 1}, false};
        }
        if (p.top < LastTop) {
            return {{p.top + 1, p.row}, true};
        }
        return {p, false};
    case ListKey::Home:
        return {{1, 1}, true};
    case ListKey::End:
        return {{LastTop, ListRows}, true};
    }
    return {p, false};
}

bool listKeyForScanCode(uint8_t scanCode, ListKey& key) {
    switch (scanCode) {
    case ui::keys::ScanUp: key = ListKey::Up; return true;
    case ui::keys::ScanDown: key = ListKey::Down; return true;
    case ui::keys::ScanPageUp: key = ListKey::PageUp; return true;
    case ui::keys::ScanPageDown: key = ListKey::PageDown; return true;
    case ui::keys::ScanHome: key = ListKey::Home; return true;
    case ui::keys::ScanEnd: key = ListKey::End; return true;
    // The caller's key is left unchanged for other codes.
    default: return false;
    }
}

}  // namespace phonebook
