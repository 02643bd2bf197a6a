/*
 * Searches in table order and stops at the first match, so position settles overlaps.
 */
#include "ui/Hotspot.h"

namespace ui {

const Hotspot* hitTest(HotspotTable table, Point p) {
    for (const Hotspot& spot : table) {
        if (spot.contains(p)) {
            return &spot;
        }
    }
    return nullptr;
}

uint16_t hitItem(std::span<const ListItem> items, Point p) {
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].contains(p)) {
            // Index 0 returns 1, which keeps 0 for a miss.
            return static_cast<uint16_t>(i + 1);
        }
    }
    return 0;
}

}  // namespace ui
