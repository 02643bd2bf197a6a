/*
 * Interrupts the other side by writing straight to the link's port: one function sends a fixed
 * sequence, the other a caller's text in which two byte values stand for actions.
 */
#include "ZmodemCancel.h"

#include "ZmodemBytes.h"

namespace engine {

namespace {
constexpr int cancelCount = 8;
constexpr uint16_t cancelGapMilliseconds = 100;
constexpr int backspaceCount = 10;
constexpr uint8_t attentionBreak = 0xDD;
constexpr uint8_t attentionPause = 0xDE;
constexpr uint16_t attentionPauseMilliseconds = 2000;
}  // namespace

void SendCancel(ZmodemLink& link) {
    ZmodemPort& port = link.m_port;
    port.purgeReceive();
    for (int i = 0; i < cancelCount; ++i) {
        port.sendByte(ZByte::Can);
        port.waitMilliseconds(cancelGapMilliseconds);
    }
    for (int i = 0; i < backspaceCount; ++i) {
        port.sendByte(ZByte::Backspace);
    }
}

void SendAttention(ZmodemLink& link, std::span<const char> text) {
    ZmodemPort& port = link.m_port;
    const size_t limit = text.size() < AttentionMaxBytes ? text.size() : AttentionMaxBytes;
    // Stops at the first NUL, the end of the span or the limit, whichever comes first, so the text
    // need not hold a NUL.
    for (size_t i = 0; i < limit && text[i] != '\0'; ++i) {
        // Where char is signed, DDh would be negative and match neither constant without this
        // cast.
        const auto byte = static_cast<uint8_t>(text[i]);
        if (byte == attentionBreak) {
            port.sendBreak();
        } else if (byte == attentionPause) {
            port.waitMilliseconds(attentionPauseMilliseconds);
        } else {
            port.sendByte(byte);
        }
    }
}

}  // namespace engine
