#pragma once
// BIOS keyboard entries as a Unix program in a terminal expects them: each
// entry becomes a key or a character with modifiers, which libvterm then
// encodes (arrows as ESC [ A, F1 as ESC O P, Alt-x as ESC x, ...).

#include <cstdint>
#include <optional>

#include "pc/Keyboard.h"

namespace pc::exec {

enum class ConsoleKeyKind : uint8_t { Key, Character };

// Modifier bits, the same values as libvterm's VTermModifier.
namespace ConsoleModifier {
inline constexpr uint8_t Shift = 0x01;
inline constexpr uint8_t Alt = 0x02;
inline constexpr uint8_t Ctrl = 0x04;
}  // namespace ConsoleModifier

struct ConsoleKey {
    ConsoleKeyKind kind = ConsoleKeyKind::Character;
    // A VTermKey value for Key, a Unicode character for Character.
    uint32_t code = 0;
    uint8_t modifiers = 0;
    bool operator==(const ConsoleKey&) const = default;
};

// Nothing for entries no terminal key stands for.
std::optional<ConsoleKey> consoleKeyFor(KeyEntry entry);

}  // namespace pc::exec
