#pragma once
// Where the terminal and its status items sit on the 640 x 480 screen.
// Positions are pixel rows (y) and text columns of 8 pixels.

#include "terminal/ScreenCell.h"
#include "ui/CellGeometry.h"

namespace terminal {

using ui::CellHeight;
inline constexpr int AreaTop = 48;                           // first pixel row
inline constexpr int AreaHeight = ScreenRows * CellHeight;   // 384 rows
inline constexpr int AreaBottom = AreaTop + AreaHeight - 1;  // 431
inline constexpr int CursorLine = 14;                        // pixel row within the cell

[[nodiscard]] constexpr int cellY(int row) {
    return AreaTop + CellHeight * row;
}

// Status area (pixel rows 0..44).
inline constexpr int LineSettingsY = 6;
inline constexpr int RateColumn = 67;  // six columns, 67..72
inline constexpr int RateWidth = 6;
inline constexpr int ParityColumn = 74;
inline constexpr int DataBitsColumn = 76;
inline constexpr int StopBitsColumn = 78;
inline constexpr int LineSettingsWidth = StopBitsColumn - RateColumn + 1;  // 67..78

inline constexpr int OnlineY = 22;
inline constexpr int OnlineTimeColumn = 67;   // "hh:mm", 67..71
inline constexpr int OnlineTextColumn = 73;   // "Online", 73..78
inline constexpr int OnlineClearWidth = 12;   // columns 67..78
inline constexpr int OnlineClearHeight = 16;  // rows 22..37

inline constexpr int BadgeY = 3;
inline constexpr int BadgeColumn = 56;
inline constexpr int BadgeWidthBytes = 8;  // 64 pixels
inline constexpr int BadgeHeight = 32;

inline constexpr int FigureY = 0;
inline constexpr int FigureColumn = 1;
inline constexpr int IdleTelephoneColumn = 6;

// The status texts are light magenta on an opaque black background.
inline constexpr int StatusColour = 13;

}  // namespace terminal
