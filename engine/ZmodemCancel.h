#pragma once
// Interrupting the remote: the cancel sequence and the attention string.

#include <span>

#include "ZmodemLink.h"

namespace engine {

// Empties the receive buffer, then 8 CANs each followed by 100 ms, then 10
// backspaces to erase them from a remote command line.
void SendCancel(ZmodemLink& link);

// Sends the NUL-terminated text, at most 1024 bytes of it: DDh sends a line
// break, DEh waits 2000 ms, every other byte goes out as it is.
void SendAttention(ZmodemLink& link, std::span<const char> text);

}  // namespace engine
