#pragma once
// Pointer and input state: the mouse pointer the program draws itself, the
// hotspot table and hit list in force, the pending click, and the two flags
// through which a right click cancels a whole dialog. One instance for the
// program.
//
// INT 33h functions used: 0 reset, 3 position and buttons, 4 set position,
// 5 press data, 7/8 ranges, 0Ch movement handler.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "ui/Hotspot.h"
#include "ui/ToolkitPlatform.h"

namespace ui {

// Pointer ranges: the menu bar while the terminal shows, the whole dialog
// area below the upper separator line while a dialog is open.
inline constexpr int PointerMinX = 0;
inline constexpr int PointerRangeMaxX = 628;
inline constexpr int BarRangeTop = 435;
inline constexpr int DialogRangeTop = 45;
inline constexpr int PointerRangeBottom = 480;
inline constexpr int InitialPointerX = 400;
inline constexpr int InitialPointerY = 450;

// The two modes a window sets for its span: a right click cancels the whole
// dialog; the chooser hands paging keys back to its caller.
struct PointerModes {
    bool rightClickCancels = false;
    bool passPagingKeys = false;
};

// True when the first word of the command tail is exactly "/W" or "/w".
[[nodiscard]] bool pointerOffOption(std::string_view commandTail);

class Pointer {
public:
    explicit Pointer(ToolkitPlatform& platform);
    ~Pointer();
    Pointer(const Pointer&) = delete;
    Pointer& operator=(const Pointer&) = delete;

    // Resets the driver; without one every other operation is a no-op.
    void initMouse(bool pointerOff);
    // Resets the driver at shutdown, which also removes the handler.
    void resetMouse();

    void hidePointer();
    void showPointer();
    // After a video mode set: the screen under the pointer is gone, so the
    // saved area must not be put back. The pointer counts as hidden; the
    // next showPointer draws it on the new screen.
    void screenReplaced();

    void setHotspotTable(HotspotTable table);
    // Makes the table current without widening the pointer range (the main
    // loop's test of the menu bar).
    void makeTableCurrent(HotspotTable table) { m_table = table; }
    HotspotTable hotspotTable() const { return m_table; }
    void confinePointerToBar();

    // The list choosers hit-test against, and how many of its items come
    // before the running chooser's own (0 when they coincide).
    void setHitList(std::span<const ListItem> items, uint16_t hitOffset = 0);
    uint16_t hitOffset() const { return m_hitOffset; }
    std::span<const ListItem> hitList() const { return m_hitList; }

    // Left click while the button is still down: true on a hotspot hit, the
    // click then pending. A right click with rightClickCancels set pushes Esc
    // and sets cancelPending.
    [[nodiscard]] bool pollClick();
    // Main loop: the left button down now, tested against the current table.
    [[nodiscard]] bool pressHit();
    // The hotspot that contains the pending click, consuming it; nothing when
    // no click is pending or no record contains it.
    [[nodiscard]] std::optional<Hotspot> dispatchClick();
    // 1-based item of the hit list under the pending click, or 0.
    [[nodiscard]] uint16_t hitSelectionList() const;

    std::optional<Point> pendingClick() const { return m_pendingClick; }
    void clearPendingClick() { m_pendingClick.reset(); }

    bool mousePresent() const { return m_mousePresent; }
    bool pointerOff() const { return m_pointerOff; }
    bool pointerVisible() const { return m_pointerVisible; }

    bool rightClickCancels() const { return m_rightClickCancels; }
    void setRightClickCancels(bool on) { m_rightClickCancels = on; }
    bool cancelPending() const { return m_cancelPending; }
    void setCancelPending(bool on) { m_cancelPending = on; }
    bool passPagingKeys() const { return m_passPagingKeys; }
    void setPassPagingKeys(bool on) { m_passPagingKeys = on; }
    PointerModes modes() const { return {m_rightClickCancels, m_passPagingKeys}; }
    void setModes(PointerModes modes) {
        m_rightClickCancels = modes.rightClickCancels;
        m_passPagingKeys = modes.passPagingKeys;
    }

private:
    bool active() const { return m_mousePresent && !m_pointerOff; }
    void onMouseEvent(int x, int y);
    void drawAt(int y, int x);
    void restoreUnder();

    ToolkitPlatform& m_platform;
    bool m_mousePresent = false;
    bool m_pointerOff = false;
    bool m_pointerVisible = false;
    bool m_pointerHidden = false;
    bool m_pointerBusy = false;

    // 3 bytes x 16 rows x 4 planes under the drawn pointer.
    struct SavedUnder {
        int y = 0;
        int byteColumn = 0;
        std::array<uint8_t, 3 * 16 * 4> bytes{};
        bool valid = false;
    } m_savedUnder;

    HotspotTable m_table;
    std::span<const ListItem> m_hitList;
    uint16_t m_hitOffset = 0;
    std::optional<Point> m_pendingClick;
    bool m_rightClickCancels = false;
    bool m_cancelPending = false;
    bool m_passPagingKeys = false;
};

// Hides the pointer for a stretch of drawing and shows it again only if it
// was visible before.
class PointerHidden {
public:
    explicit PointerHidden(Pointer& pointer)
        : m_pointer(pointer), m_wasVisible(pointer.pointerVisible()) {
        m_pointer.hidePointer();
    }
    ~PointerHidden() {
        if (m_wasVisible) m_pointer.showPointer();
    }
    PointerHidden(const PointerHidden&) = delete;
    PointerHidden& operator=(const PointerHidden&) = delete;

private:
    Pointer& m_pointer;
    bool m_wasVisible;
};

// Keeps the pointer modes in force when it was made and puts them back when
// it ends, so a window (or a dialog nested in another) can change them freely
// for its span.
class PointerModeScope {
public:
    explicit PointerModeScope(Pointer& pointer) : m_pointer(pointer), m_saved(pointer.modes()) {}
    ~PointerModeScope() { m_pointer.setModes(m_saved); }
    PointerModeScope(const PointerModeScope&) = delete;
    PointerModeScope& operator=(const PointerModeScope&) = delete;

private:
    Pointer& m_pointer;
    PointerModes m_saved;
};

}  // namespace ui
