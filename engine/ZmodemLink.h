#pragma once
// The engine's link state for framing: one object, owned by the engine and
// passed to every frame operation together with its port.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ZmodemHeader.h"
#include "ZmodemPort.h"

namespace engine {

inline constexpr size_t AttentionMaxBytes = 1024;
inline constexpr size_t PendingMessageMaxChars = 255;
// The receiver's buffer for one data subpacket.
inline constexpr size_t SubpacketMaxBytes = 1024;

struct ZmodemLink {
    explicit ZmodemLink(ZmodemPort& port) : m_port(port) {}

    ZmodemPort& m_port;
    uint32_t m_baud = 115200;
    uint16_t m_receiveTimeoutTicks = DefaultReceiveTimeoutTicks;
    bool m_wantCrc32 = true;
    bool m_sendCrc32 = false;
    uint8_t m_lastHeaderFormat = 0;  // 'A', 'B' or 'C'
    uint32_t m_lastPosition = 0;
    uint8_t m_lastSentByte = 0;  // as written by the escaping writer
    ZmodemHeader m_receiveHeader;
    ZmodemHeader m_sendHeader;
    // NUL-terminated; room for 1024 bytes and the NUL.
    std::array<char, AttentionMaxBytes + 1> m_attention{};
    std::string m_pendingMessage;
    // Bytes stored by the last ReadDataSubpacket.
    size_t m_receivedCount = 0;
    // The last ReadHeader ended with ERROR because it met no header within
    // the garbage limit (rather than a header that failed its check).
    bool m_headerSearchExhausted = false;

    void setPendingMessage(const char* text) {
        m_pendingMessage = text;
        if (m_pendingMessage.size() > PendingMessageMaxChars) {
            m_pendingMessage.resize(PendingMessageMaxChars);
        }
    }
};

}  // namespace engine
