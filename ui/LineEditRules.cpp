/*
 * Applies single keystrokes to a fixed-length, blank-padded working copy of a field. begin fills
 * the copy, then applyEditKey routes one key at a time to a cursor move, a deletion, a stored
 * character or an end result. The helpers share one LineEditState and rely on a length of at least
 * 1 and a cursor below it. The caller's field is not written here; rightJustifyHex is a separate
 * step for an accepted number.
 */
#include "ui/LineEditRules.h"

#include <algorithm>

#include "pc/Ascii.h"
#include "ui/KeyCodes.h"

namespace ui {

namespace {

constexpr uint8_t Blank = 0x20;

bool isTrailingFill(uint8_t c) { return c == Blank || c == 0x00; }

// Closes the gap by shifting the tail left and blanking the last position: "ABCD" with the cursor
// at 1 becomes "ACD ". A length of 0 would wrap length - 1.
void deleteAt(LineEditState& s) {
    const auto first = s.text.begin() + static_cast<std::ptrdiff_t>(s.cursor);
    const auto end = s.text.begin() + static_cast<std::ptrdiff_t>(s.length);
    std::move(first + 1, end, first);
    s.text[s.length - 1] = Blank;
}

// Shifts the tail right by one and drops the last character: "ABCD" with the cursor at 1 becomes
// "ABBC", and typeCharacter then overwrites the first B.
void insertRoomAt(LineEditState& s) {
    const auto first = s.text.begin() + static_cast<std::ptrdiff_t>(s.cursor);
    const auto end = s.text.begin() + static_cast<std::ptrdiff_t>(s.length);
    std::move_backward(first, end - 1, end);
}

size_t lastPosition(const LineEditState& s) { return s.length - 1; }

void moveLeft(LineEditState& s) {
    if (s.cursor == 0) {
        return;
    }
    // The window scrolls before the cursor moves because windowColumn is derived from both. Column
    // 0 with a nonzero cursor means windowStart is above 0, so it can't wrap.
    if (s.isMacro() && s.windowColumn() == 0) {
        --s.windowStart;
    }
    --s.cursor;
}

void moveRight(LineEditState& s) {
    if (s.cursor == lastPosition(s)) {
        return;
    }
    // At cursor 49 with windowStart 0 the column is 49, so the window moves to 1 and the cursor to
    // 50, which keeps the column at 49.
    if (s.isMacro() && s.windowColumn() == MacroWindowColumns - 1) {
        ++s.windowStart;
    }
    ++s.cursor;
}

// At position 0 nothing lies to the left, so the character under the cursor goes instead.
void backspace(LineEditState& s) {
    if (s.cursor != 0) {
        moveLeft(s);
    }
    deleteAt(s);
}

void endKey(LineEditState& s) {
    const size_t n = trimmedFieldLength(s.working());
    s.cursor = n < s.length ? n : lastPosition(s);
}

void typeCharacter(LineEditState& s, uint8_t stored, bool insertMode) {
    if (insertMode) {
        insertRoomAt(s);
    }
    s.text[s.cursor] = stored;
    moveRight(s);  // stays on the last position when the field is full
}

EditKeyResult extendedKey(LineEditState& s, uint8_t scan) {
    switch (scan) {
        case keys::ScanDelete:
            deleteAt(s);
            break;
        case keys::ScanLeft:
            moveLeft(s);
            break;
        case keys::ScanRight:
            moveRight(s);
            break;
        case keys::ScanHome:
            // Setting the cursor without windowStart would make windowColumn wrap in a scrolled
            // macro, so Home and End leave that kind alone.
            if (!s.isMacro()) s.cursor = 0;
            break;
        case keys::ScanEnd:
            if (!s.isMacro()) endKey(s);
            break;
        default:
            break;
    }
    return EditKeyResult::Continue;
}

}  // namespace

uint8_t acceptedCharacter(FieldKind kind, uint8_t c) {
    switch (kind) {
        case FieldKind::UpperText:
            if (c < Blank) return 0;
            return pc::asciiUpper(c);
        case FieldKind::Text:
        case FieldKind::Macro:
            return c < Blank ? 0 : c;
        case FieldKind::HexNumber:
            if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) return c;
            if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 'A');
            return 0;
        case FieldKind::IrqDigit:
            return c >= '2' && c <= '7' ? c : 0;
    }
    return 0;
}

bool LineEditState::begin(FieldKind fieldKind, std::span<const uint8_t> field) {
    kind = fieldKind;
    length = std::min(field.size(), fieldKind == FieldKind::Macro ? MacroLength : MaxFieldLength);
    if (length == 0) {
        return false;
    }
    // The macro window is drawn from the array at full width, so positions beyond a short field
    // must hold blanks and not the previous edit.
    text.fill(Blank);
    std::copy_n(field.begin(), length, text.begin());
    cursor = 0;
    windowStart = 0;
    return true;
}

EditKeyResult applyEditKey(LineEditState& s, pc::KeyEntry key, bool insertMode) {
    if (s.length == 0) {
        return EditKeyResult::Cancel;
    }
    // Must precede the character tests: a grey key arrives as E0h, which acceptedCharacter would
    // otherwise store in a text field.
    if (keys::isExtended(key)) {
        return extendedKey(s, key.scanCode);
    }
    switch (key.character) {
        case keys::Enter:
            return EditKeyResult::Accept;
        case keys::Escape:
            return EditKeyResult::Cancel;
        case keys::Backspace:
            backspace(s);
            return EditKeyResult::Continue;
        default:
            break;
    }
    if (const uint8_t stored = acceptedCharacter(s.kind, key.character); stored != 0) {
        typeCharacter(s, stored, insertMode);
    }
    return EditKeyResult::Continue;
}

size_t trimmedFieldLength(std::span<const uint8_t> text) {
    size_t n = text.size();
    // Stops at the first other character from the right, so inner blanks count: "A B  " gives 3.
    while (n > 0 && isTrailingFill(text[n - 1])) {
        --n;
    }
    return n;
}

void rightJustifyHex(std::span<uint8_t> text) {
    const size_t n = trimmedFieldLength(text);
    const size_t length = text.size();
    if (n < length) {
        // Source and target may overlap, hence the backward move. With "1F  " n is 2: the move
        // gives "1F1F", and the fill then makes it "001F".
        std::move_backward(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), text.end());
        std::fill_n(text.begin(), length - n, static_cast<uint8_t>('0'));
    }
    // A blank left between digits (the cursor moved past it) counts as 0;
    // the field then shows the number it stands for.
    std::replace_if(
        text.begin(), text.end(), [](uint8_t c) { return isTrailingFill(c); },
        static_cast<uint8_t>('0'));
}

}  // namespace ui
