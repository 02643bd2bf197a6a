#pragma once
// How the Back window's paging keys move its top line: pure rules over the
// top line and the first line holding data. A page is 23 lines, so one line
// of the last page stays in sight.

#include <algorithm>
#include <cstdint>
#include <optional>

#include "session/ScrollBack.h"
#include "ui/KeyCodes.h"

namespace session {

enum class BackKey : uint8_t { PageUp, PageDown, Up, Down, Home, End };

inline constexpr int BackPageLines = 23;

// The paging key of an extended key's scan code, if it is one.
[[nodiscard]] constexpr std::optional<BackKey> backKeyForScan(uint8_t scanCode) {
    switch (scanCode) {
        case ui::keys::ScanPageUp:
            return BackKey::PageUp;
        case ui::keys::ScanPageDown:
            return BackKey::PageDown;
        case ui::keys::ScanUp:
            return BackKey::Up;
        case ui::keys::ScanDown:
            return BackKey::Down;
        case ui::keys::ScanHome:
            return BackKey::Home;
        case ui::keys::ScanEnd:
            return BackKey::End;
        default:
            return std::nullopt;
    }
}

// The top line after the key; top stays within start .. 776.
[[nodiscard]] constexpr int pageBack(int top, int start, BackKey key) {
    switch (key) {
        case BackKey::PageUp:
            return std::max(top - BackPageLines, start);
        case BackKey::PageDown:
            return std::min(top + BackPageLines, ViewScreenStart);
        case BackKey::Up:
            return top > start ? top - 1 : top;
        case BackKey::Down:
            return top < ViewScreenStart ? top + 1 : top;
        case BackKey::Home:
            return start;
        case BackKey::End:
            return ViewScreenStart;
    }
    return top;
}

}  // namespace session
