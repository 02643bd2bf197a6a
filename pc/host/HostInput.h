#pragma once
// Hands translated host input to the machine's devices, the same way for the
// window and for scripts.

#include "pc/host/KeyTable.h"

namespace pc {

class Machine;

// Pushes the key (and flips the Insert flag, raises INT 05h for Print
// Screen). False when the keyboard buffer is full and nothing was pushed.
bool deliverHostKey(Machine& machine, const HostKey& key);

// Closing the window: the program gets Alt-X, as if the user pressed it.
inline constexpr KeyEntry CloseKey{0x00, 0x2D};

}  // namespace pc
