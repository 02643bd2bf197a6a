#pragma once
// The two panes of chat mode as pure state: where the next received byte
// and the next typed character go, and what each one does to its pane (a
// glyph drawn, the pane scrolled, a byte sent). The screen code carries the
// steps out; nothing here draws or sends.

#include <array>
#include <cstdint>
#include <optional>

#include "pc/Keyboard.h"

namespace session {

inline constexpr int RemoteRows = 15;
inline constexpr int LocalRows = 7;
inline constexpr int PaneColumns = 80;

enum class Pane : uint8_t { Remote, Local };

struct PaneStep {
    enum class Kind : uint8_t { Draw, Scroll };
    Kind kind = Kind::Draw;
    int row = 0;  // within the pane
    int column = 0;
    uint8_t code = ' ';
    bool operator==(const PaneStep&) const = default;
};

// At most a glyph and a scroll come of one byte or key, in this order.
struct PaneSteps {
    std::array<PaneStep, 2> steps{};
    int count = 0;
    void add(PaneStep step) { steps[static_cast<size_t>(count++)] = step; }
};

struct KeyOutcome {
    bool exit = false;
    std::optional<uint8_t> send;  // the byte that goes to the line
    PaneSteps pane;               // in the local pane
};

class ChatPanes {
public:
    // A received byte in the remote pane: CR starts a new line; LF and BEL
    // are ignored; BS erases back to column 0 at most; every other byte is
    // shown as its glyph, wrapping after column 79.
    [[nodiscard]] PaneSteps remoteByte(uint8_t byte);
    // A typed key: Esc leaves; Enter (CR or LF) sends CR and starts a new
    // line; Backspace sends BS and erases when it can; characters from 20h
    // are shown and sent; other keys are ignored.
    [[nodiscard]] KeyOutcome localKey(pc::KeyEntry key);

    int remoteRow() const { return m_remoteRow; }
    int remoteColumn() const { return m_remoteColumn; }
    int localRow() const { return m_localRow; }
    int localColumn() const { return m_localColumn; }

private:
    // Next row, or a scroll on the last one; column 0.
    static void newLine(int& row, int& column, int rows, PaneSteps& steps);

    int m_remoteRow = 0;
    int m_remoteColumn = 0;
    int m_localRow = 0;
    int m_localColumn = 0;
};

}  // namespace session
