#pragma once
// Character and scan codes of the keys the toolkit acts on.

#include <cstdint>

#include "pc/Keyboard.h"

namespace ui::keys {

inline constexpr uint8_t Enter = 0x0D;
inline constexpr uint8_t Escape = 0x1B;
inline constexpr uint8_t Backspace = 0x08;

// Scan codes of extended keys (character code 0, or E0h from the grey keys
// of an enhanced keyboard).
inline constexpr uint8_t ScanHome = 0x47;
inline constexpr uint8_t ScanUp = 0x48;
inline constexpr uint8_t ScanPageUp = 0x49;
inline constexpr uint8_t ScanLeft = 0x4B;
inline constexpr uint8_t ScanRight = 0x4D;
inline constexpr uint8_t ScanEnd = 0x4F;
inline constexpr uint8_t ScanDown = 0x50;
inline constexpr uint8_t ScanPageDown = 0x51;
inline constexpr uint8_t ScanDelete = 0x53;

// E0h with scan code 0 is the character 224 (alpha), typed like any other.
inline constexpr bool isExtended(pc::KeyEntry key) {
    return key.character == 0x00 || (key.character == 0xE0 && key.scanCode != 0x00);
}

inline constexpr bool isExtendedScan(pc::KeyEntry key, uint8_t scan) {
    return isExtended(key) && key.scanCode == scan;
}

}  // namespace ui::keys
