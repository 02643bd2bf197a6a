#pragma once
// The catalogue of built-in pictures by role. The artwork lives in ui/art/
// as text grids and is converted into the picture format at build time.

#include <cstdint>
#include <span>

#include "ui/Picture.h"

namespace ui {

enum class PictureId : uint8_t {
    IdleMascot,         // 40 x 34, main screen y 0 col 1; title screen
    IdleTelephone,      // 24 x 34, main screen y 0 col 6; title screen
    MascotHandOnPhone,  // 64 x 34, carrier comes or goes; title animation
    MascotOnPhone,      // 64 x 34
    MascotTransfer1,    // 64 x 34, handset at the ear
    MascotTransfer2,    // 64 x 34, handset held
    MascotTransfer3,    // 64 x 34, reading
    ChevronLeft,        // 8 x 11, chooser selection marker
    ChevronRight,       // 8 x 11
    FieldCapLeft,       // 8 x 11, ends of text fields
    FieldCapRight,      // 8 x 11
    MascotCommunication,  // 56 x 34, y 389 col 73
    MascotPhoneBook,      // 56 x 50, y 56 col 69
    MascotLogFile,        // 40 x 43, y 177 col 45
    MascotFKeys,          // 56 x 28, y 100 col 59
    KeyCapFKeys,          // 32 x 28, y 105 col 54
    MascotUpload,         // 48 x 34, y 78 col 59
    MascotDownload,       // 48 x 55, y 70 col 70
    MascotBackFile,       // 48 x 35, y 189 col 50
    MascotError,          // 64 x 34, y 220 col 47
    MascotStrings,        // 64 x 34, y 375 col 68
    MascotProtocol,       // 72 x 34, y 380 col 69
    VersionBadge,         // 64 x 8, "VERSION 2.0", y 33 col 42
    ProductBanner,        // 168 x 40, y 0 col 29
    MakerLogo,            // 120 x 56, title screen
    TitleSetup,           // page titles, y 80 col 4 unless noted
    TitleStrings,
    TitleFKeys,
    TitleExternal,
    TitleProtocol,  // beside TitleExternal at col 27
    TitleDial,
    TitleUpload,    // col 44
    TitleDownload,  // col 44
    TitleLogfile,   // y 192 col 19 in boxes
    TitleWrite,
    TitleError,
    PressAKey,     // 88 x 23, title screen y 360 col 34
    HandsetA,      // 16 x 10, log-activity indicator at y 2 col 7
    HandsetB,      // 16 x 10
    ArrowsIcon,    // 16 x 12, up arrow: the phone book's page up, chat's remote pane
    ZigzagIcon,    // 16 x 12, down arrow: the phone book's page down, chat's local pane
    ZigzagLine,    // 48 x 14, chat window
    HostBadge,     // 64 x 32, y 3 col 56
};

inline constexpr int PictureCount = static_cast<int>(PictureId::HostBadge) + 1;

struct PictureEntry {
    PictureId id;
    const char* name;  // the art file's base name in ui/art/
    Picture picture;
};

// The picture of a role.
[[nodiscard]] Picture picture(PictureId id);

// Every picture, in PictureId order.
[[nodiscard]] std::span<const PictureEntry> pictureCatalogue();

}  // namespace ui
