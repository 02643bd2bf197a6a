#pragma once
// The block of communication choosers: COM Port, Baud Rate, Parity, Data
// Bits, Stop Bits, Flow Control, Local Echo, and on the Communication page
// also 16550 FIFO and Save. Each group is an option byte (1-based index of
// its choice) of a working copy the caller owns: seven bytes in CommSettings
// order for a phone book entry, nine (the eight CommSettings bytes and the
// Save choice as OptionOn/OptionOff) for the Communication page.
//
// A click on any choice, while the block or another step of the dialog runs,
// selects that choice and continues at its group's chooser. The dialog puts
// commBlockHotspots(step) into its table; each names the dialog's block step
// and carries the choice's number as its tag.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "ui/Chooser.h"
#include "ui/Dialog.h"
#include "ui/Display.h"
#include "ui/Hotspot.h"
#include "ui/Pointer.h"

namespace config {

inline constexpr size_t CommGroupsWithoutFifo = 7;
inline constexpr size_t CommGroupsAll = 9;
inline constexpr size_t SaveGroup = 8;  // index of the Save group

struct CommChoice {
    std::string_view text;  // as drawn, leading blanks included
    uint16_t row;           // pixel row of the text
    uint16_t column;        // text column of its first character
    uint16_t clickLeft;     // pixel columns of the click rectangle
    uint16_t clickRight;    // (its rows: row to row + 16)
};

struct CommGroup {
    std::string_view label;
    uint16_t labelRow;
    uint16_t labelColumn;
    ui::Orientation orientation;
    uint16_t firstChoice;  // index into CommChoices
    uint16_t choiceCount;
    // Area cleared before the current choice is redrawn.
    uint16_t areaRow;
    uint16_t areaColumn;
    uint16_t areaColumns;
    uint16_t areaRows;  // pixel rows
};

inline constexpr size_t CommChoiceTotal = 31;

// Every choice, in group order; the chooser items (where the chevrons go)
// in the same order; the groups.
extern const std::array<CommChoice, CommChoiceTotal> CommChoices;
extern const std::array<ui::ListItem, CommChoiceTotal> CommChevronItems;
extern const std::array<CommGroup, CommGroupsAll> CommGroups;

[[nodiscard]] constexpr size_t commChoiceCount(size_t groups) {
    return groups == CommGroupsAll ? CommChoiceTotal : 27;
}

// One hotspot per choice (in CommChoices order), naming `step`, tag = the
// choice's number from 1. The first commChoiceCount(groups) belong to a block
// of that many groups.
[[nodiscard]] std::array<ui::Hotspot, CommChoiceTotal> commBlockHotspots(ui::StepId step);

enum class CommBlockEnd : uint8_t {
    Finished,  // past the last group (or OK): continue after the block
    Back,      // cancelled in the first group: the step before the block
    Clicked,   // a click on another control of the dialog is left pending
};

class CommBlock {
public:
    CommBlock(ui::Display& display, ui::Pointer& pointer, ui::Chooser& chooser);

    // Labels, choices and the current choice of each group; `values` holds
    // 7 or 9 option bytes.
    void drawCommBlock(std::span<const uint8_t> values);
    // Clears the block's area (rows 238-414) to black.
    void clearCommBlock(size_t groups);

    // The chain of choosers over `values` (7 or 9 bytes), starting at the
    // first group, or, when `arrival` is one of the block's hotspots for
    // `blockStep`, at the clicked choice. The dialog's hotspot table must be
    // current; a click on one of its other hotspots ends the block with
    // Clicked and stays pending for the dialog's dispatchClick.
    [[nodiscard]] CommBlockEnd runCommBlock(std::span<uint8_t> values, ui::StepId blockStep,
                                            const ui::Arrival& arrival);

    void drawHighlight(size_t group, uint8_t value);

private:
    // Sets the group of the clicked choice and returns the group.
    size_t applyChoice(std::span<uint8_t> values, uint16_t tag);
    void buildHitList(size_t groups, ui::StepId blockStep);
    [[nodiscard]] ui::ChooserOutcome runGroup(std::span<uint8_t> values, size_t group);

    ui::Display& m_display;
    ui::Pointer& m_pointer;
    ui::Chooser& m_chooser;
    std::array<ui::ListItem, 96> m_hitList{};
    size_t m_hitCount = 0;
};

// A hotspot's rectangle as a hit-list item, all its rows.
[[nodiscard]] constexpr ui::ListItem hitItemOf(const ui::Hotspot& spot) {
    return {spot.top, static_cast<uint16_t>(spot.left / 8),
            static_cast<uint16_t>((spot.right - spot.left) / 8),
            static_cast<uint16_t>(spot.bottom - spot.top)};
}

}  // namespace config
