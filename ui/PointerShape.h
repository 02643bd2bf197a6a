#pragma once
// The 16 x 16 up-left arrow the program draws as its mouse pointer: a white
// interior inside a light red outline, tip at the mouse position.

#include <array>
#include <cstdint>

namespace ui {

inline constexpr int PointerRows = 16;
inline constexpr int PointerMaxX = 632;  // the arrow's 16 pixels stay on screen

struct PointerShape {
    std::array<uint16_t, PointerRows> interior{};  // bit 15 = leftmost pixel
    std::array<uint16_t, PointerRows> outline{};
};

namespace detail {
// 'O' outline, '#' interior, '.' shows the screen.
inline constexpr const char* PointerArt[PointerRows] = {
    "O...............",
    "OO..............",
    "O#O.............",
    "O##O............",
    "O###O...........",
    "O####O..........",
    "O#####O.........",
    "O######O........",
    "O#######O.......",
    "O########O......",
    "O#####OOOOO.....",
    "O##O##O.........",
    "O#O.O##O........",
    "OO..O##O........",
    ".....O##O.......",
    "......OO........",
};

constexpr PointerShape buildPointerShape() {
    PointerShape shape;
    for (int r = 0; r < PointerRows; ++r) {
        for (int c = 0; c < 16; ++c) {
            const auto bit = static_cast<uint16_t>(0x8000u >> c);
            if (PointerArt[r][c] == '#') shape.interior[static_cast<size_t>(r)] |= bit;
            if (PointerArt[r][c] == 'O') shape.outline[static_cast<size_t>(r)] |= bit;
        }
    }
    return shape;
}
}  // namespace detail

inline constexpr PointerShape ArrowPointer = detail::buildPointerShape();

}  // namespace ui
