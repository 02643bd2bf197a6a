/*
 * Draws the mouse arrow straight into the four VGA planes and turns button presses into hotspot
 * hits. initMouse comes first; from then on a movement event goes through drawAt, which puts back
 * the pixels under the old arrow, saves those under the new one and paints it. The visible, hidden
 * and busy flags decide whether an event may draw. Painting over the arrow needs hidePointer
 * before and showPointer after. A click is stored by pollClick or pressHit, can be read by
 * hitSelectionList and is consumed by dispatchClick.
 */
#include "ui/Pointer.h"

#include <algorithm>
#include <utility>

#include "ui/PointerShape.h"

namespace ui {

namespace {
constexpr uint16_t LeftButtonIndex = 0;
constexpr uint16_t RightButtonIndex = 1;
constexpr pc::KeyEntry EscKey{0x1B, 0x01};
// The 16-pixel arrow can start at any of the 8 bit positions in a byte, so it covers up to 23
// bits, which need three bytes.
constexpr int SavedBytesPerRow = 3;
constexpr int BytesPerPlaneRow = 80;
constexpr uint8_t OutlineColour = 12;  // light red
}  // namespace

bool pointerOffOption(std::string_view commandTail) {
    const size_t start = commandTail.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return false;
    }
    const std::string_view rest = commandTail.substr(start);
    const std::string_view word = rest.substr(0, rest.find_first_of(" \t"));
    return word == "/W" || word == "/w";
}

Pointer::Pointer(ToolkitPlatform& platform) : m_platform(platform) {}

Pointer::~Pointer() {
    // The movement handler captures this, so it must be gone before the object is.
    if (m_mousePresent) {
        m_platform.mouse().setEventHandler(0, nullptr);
    }
}

void Pointer::initMouse(bool pointerOff) {
    pc::Mouse& mouse = m_platform.mouse();
    m_pointerOff = pointerOff;
    m_mousePresent = mouse.reset() != 0;
    if (!m_mousePresent) {
        return;
    }
    mouse.setPosition(InitialPointerX, InitialPointerY);
    mouse.setHorizontalRange(PointerMinX, PointerRangeMaxX);
    mouse.setVerticalRange(BarRangeTop, PointerRangeBottom);
    const pc::MouseState where = mouse.state();
    // Clicks still work in this mode; only the arrow and its movement handler are left out.
    if (m_pointerOff) {
        return;
    }
    drawAt(where.y, where.x);
    m_pointerVisible = true;
    mouse.setEventHandler(pc::MouseEvent::Moved,
                          [this](uint16_t, const pc::MouseState& state) {
                              onMouseEvent(state.x, state.y);
                          });
}

void Pointer::resetMouse() {
    if (!m_mousePresent) {
        return;
    }
    // Must precede clearing m_mousePresent, since hidePointer does nothing once active() is false.
    hidePointer();
    m_platform.mouse().reset();
    m_mousePresent = false;
}

void Pointer::onMouseEvent(int x, int y) {
    // An event arriving in the middle of a draw would disturb the saved area, so it is dropped; a
    // later event brings the newer position.
    if (m_pointerBusy || m_pointerHidden || !m_pointerVisible) {
        return;
    }
    m_pointerBusy = true;
    drawAt(y, x);
    m_pointerBusy = false;
}

// Visits the saved cells of the pointer at (y, byteColumn) that lie on the
// visible screen: plane, row, byte index within the row, plane offset.
template <typename Visit>
void forEachPointerCell(int y, int byteColumn, Visit visit) {
    for (int p = 0; p < 4; ++p) {
        for (int r = 0; r < PointerRows && y + r < pc::ScreenHeight; ++r) {
            for (int b = 0; b < SavedBytesPerRow && byteColumn + b < BytesPerPlaneRow; ++b) {
                // The byte's place in its pixel row.
                const auto inRow = static_cast<size_t>(byteColumn + b);
                // Bytes are ordered by plane, row, then column: plane 1, row 2, byte 1 is (16 + 2)
                // * 3 + 1 = 55. Saving and restoring share this order and the same clipping.
                const auto index = static_cast<size_t>((p * PointerRows + r) * SavedBytesPerRow + b);
                visit(p, r, b, inRow, index);
            }
        }
    }
}

void Pointer::restoreUnder() {
    if (!m_savedUnder.valid) {
        return;
    }
    pc::Vga& vga = m_platform.vga();
    vga.markRows(m_savedUnder.y, PointerRows);
    forEachPointerCell(m_savedUnder.y, m_savedUnder.byteColumn,
                       [&](int p, int r, int, size_t inRow, size_t index) {
                           vga.rowForMarkedWrites(p, m_savedUnder.y + r)[inRow] = m_savedUnder.bytes[index];
                       });
    m_savedUnder.valid = false;
}

void Pointer::drawAt(int y, int x) {
    // Must come before the save below, or the old arrow would be saved as background where the two
    // positions overlap.
    restoreUnder();
    x = std::clamp(x, 0, PointerMaxX);
    y = std::clamp(y, 0, pc::ScreenHeight);
    pc::Vga& vga = m_platform.vga();
    const int byteColumn = x / 8;
    const int shift = x % 8;
    m_savedUnder.y = y;
    m_savedUnder.byteColumn = byteColumn;
    forEachPointerCell(y, byteColumn, [&](int p, int r, int, size_t inRow, size_t index) {
        m_savedUnder.bytes[index] = std::as_const(vga).row(p, y + r)[inRow];
    });
    m_savedUnder.valid = true;
    vga.markRows(y, PointerRows);
    forEachPointerCell(y, byteColumn, [&](int p, int r, int b, size_t inRow, size_t) {
        // 24 bits covering the three saved bytes, the arrow shifted into place.
        const uint32_t interior = uint32_t{ArrowPointer.interior[static_cast<size_t>(r)]} << (8 - shift);
        const uint32_t outline = uint32_t{ArrowPointer.outline[static_cast<size_t>(r)]} << (8 - shift);
        const int bitShift = 16 - 8 * b;
        const auto in = static_cast<uint8_t>(interior >> bitShift);
        const auto out = static_cast<uint8_t>(outline >> bitShift);
        uint8_t& cell = vga.rowForMarkedWrites(p, y + r)[inRow];
        cell = static_cast<uint8_t>(cell | in);
        // The interior sets all four planes, which gives colour 15. The outline colour 12 is
        // binary 1100, so its bits are cleared in planes 0 and 1 and set in 2 and 3.
        cell = (OutlineColour >> p) & 1 ? static_cast<uint8_t>(cell | out)
                                        : static_cast<uint8_t>(cell & ~out);
    });
}

void Pointer::hidePointer() {
    if (!active() || !m_pointerVisible) {
        return;
    }
    m_pointerBusy = true;
    restoreUnder();
    m_pointerVisible = false;
    m_pointerHidden = true;
    m_pointerBusy = false;
}

void Pointer::screenReplaced() {
    m_savedUnder.valid = false;
    if (m_pointerVisible) {
        m_pointerVisible = false;
        m_pointerHidden = true;
    }
}

void Pointer::showPointer() {
    if (!active() || m_pointerVisible) {
        return;
    }
    m_pointerBusy = true;
    // Movements were ignored while hidden, so the position is asked for afresh.
    const pc::MouseState where = m_platform.mouse().state();
    drawAt(where.y, where.x);
    m_pointerVisible = true;
    m_pointerHidden = false;
    m_pointerBusy = false;
}

void Pointer::setHotspotTable(HotspotTable table) {
    m_table = table;
    if (m_mousePresent) {
        m_platform.mouse().setVerticalRange(DialogRangeTop, PointerRangeBottom);
    }
}

void Pointer::confinePointerToBar() {
    if (!m_mousePresent) {
        return;
    }
    pc::Mouse& mouse = m_platform.mouse();
    const pc::MouseState where = mouse.state();
    mouse.setVerticalRange(BarRangeTop, PointerRangeBottom);
    // The position was read before the range changed, so it tells whether the arrow stood above
    // the bar; from y 200 it moves to 435 at once and keeps its x.
    if (where.y < BarRangeTop) {
        mouse.setPosition(where.x, BarRangeTop);
        if (active() && m_pointerVisible) {
            m_pointerBusy = true;
            drawAt(BarRangeTop, where.x);
            m_pointerBusy = false;
        }
    }
}

void Pointer::setHitList(std::span<const ListItem> items, uint16_t hitOffset) {
    // Only a view is kept, so the items must outlive their use here.
    m_hitList = items;
    m_hitOffset = hitOffset;
}

bool Pointer::pollClick() {
    if (!m_mousePresent) {
        return false;
    }
    pc::Mouse& mouse = m_platform.mouse();
    const pc::MousePressData left = mouse.pressData(LeftButtonIndex);
    // A press already released by this poll is ignored. A left press also returns before the right
    // button is asked about.
    if (left.count > 0 && (left.buttons & pc::MouseButton::Left) != 0) {
        m_pendingClick = Point{left.y, left.x};
        if (hitTest(m_table, *m_pendingClick) != nullptr) {
            return true;
        }
        m_pendingClick.reset();
        return false;
    }
    const pc::MousePressData right = mouse.pressData(RightButtonIndex);
    if (right.count > 0 && (right.buttons & pc::MouseButton::Right) != 0 && m_rightClickCancels) {
        // A full buffer loses the Esc; cancelPending still ends the dialog.
        (void)m_platform.keyboard().push(EscKey);
        m_cancelPending = true;
    }
    return false;
}

bool Pointer::pressHit() {
    if (!m_mousePresent) {
        return false;
    }
    // Reads the present state, not the press count, so a held button can hit again on the next
    // call.
    const pc::MouseState state = m_platform.mouse().state();
    if ((state.buttons & pc::MouseButton::Left) == 0) {
        return false;
    }
    m_pendingClick = Point{state.y, state.x};
    if (hitTest(m_table, *m_pendingClick) != nullptr) {
        return true;
    }
    m_pendingClick.reset();
    return false;
}

std::optional<Hotspot> Pointer::dispatchClick() {
    if (!m_pendingClick) {
        return std::nullopt;
    }
    const Point click = *m_pendingClick;
    // Cleared before the test, so the click is used up even when the table now in force has no
    // match.
    m_pendingClick.reset();
    if (const Hotspot* spot = hitTest(m_table, click)) {
        return *spot;
    }
    return std::nullopt;
}

uint16_t Pointer::hitSelectionList() const {
    if (!m_pendingClick) {
        return 0;
    }
    // Leaves the click pending, so it must be called before dispatchClick, which clears it.
    return hitItem(m_hitList, *m_pendingClick);
}

}  // namespace ui
