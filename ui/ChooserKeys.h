#pragma once
// What one key does to a running chooser: the pure part of runChooser.

#include <cstdint>
#include <span>

#include "pc/Keyboard.h"

namespace ui {

enum class Orientation : uint8_t { Horizontal, Vertical };

enum class ChooserKeyAction : uint8_t {
    Ignore,
    Next,        // move on, wrapping after the last item
    Previous,    // move back, wrapping before the first
    Choose,      // Enter: the marked item
    Cancel,      // Esc: back to the starting item
    PassPaging,  // hand the key back to the caller
    HotKey,      // select `item` and choose it
};

struct ChooserKeyDecision {
    ChooserKeyAction action = ChooserKeyAction::Ignore;
    uint16_t item = 0;  // 1-based, for HotKey
    bool operator==(const ChooserKeyDecision&) const = default;
};

[[nodiscard]] ChooserKeyDecision decideChooserKey(pc::KeyEntry key, Orientation orientation,
                                                  bool passPagingKeys,
                                                  std::span<const uint8_t> hotKeys);

// The item after/before `selected` among `count`, with wrap-around.
[[nodiscard]] uint16_t nextItem(uint16_t selected, uint16_t count);
[[nodiscard]] uint16_t previousItem(uint16_t selected, uint16_t count);

}  // namespace ui
