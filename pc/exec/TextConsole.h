#pragma once
// The text console of a child program: libvterm interprets what the child
// writes into an 80 x 25 screen, which is drawn into the VGA's mode 3 text
// cells (characters in code page 437, colours as the nearest of the sixteen,
// the cursor where libvterm has it). Keys go the other way, encoded by
// libvterm as a Unix program expects them.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "pc/Keyboard.h"

struct VTerm;
struct VTermScreen;

namespace pc {
class Vga;
}

namespace pc::exec {

class TextConsole {
public:
    // Starts from what the text screen shows now (text written with DOS
    // function 09h before the child started, and the cursor there).
    explicit TextConsole(Vga& vga);
    ~TextConsole();
    TextConsole(const TextConsole&) = delete;
    TextConsole& operator=(const TextConsole&) = delete;

    // Bytes the child wrote (UTF-8 and escape sequences).
    void write(std::span<const uint8_t> bytes);
    // Draws the screen into the text cells if it changed.
    void draw();

    // A key typed in the window; entries no terminal key stands for are dropped.
    void pressKey(KeyEntry entry);
    // What goes to the child: encoded keys and libvterm's answers to the
    // child's queries (cursor position, device attributes).
    std::string takeOutput();

private:
    friend struct ConsoleCallbacks;
    void prime();

    Vga& m_vga;
    VTerm* m_vterm = nullptr;
    VTermScreen* m_screen = nullptr;
    std::string m_output;
    bool m_dirty = true;
    bool m_cursorVisible = true;
};

}  // namespace pc::exec
