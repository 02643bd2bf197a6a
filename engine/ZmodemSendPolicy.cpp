/*
 * Turns the line speed, the receiver's buffer size and the course of the transfer into timeouts,
 * lengths and subpacket endings. The free functions keep no state. BlockSizer and FrameWindow
 * carry counters from call to call, so they rely on being told of every good subpacket, line error
 * and new frame.
 */
#include "ZmodemSendPolicy.h"

#include <algorithm>

#include "ZmodemBytes.h"
#include "ZmodemLink.h"
#include "ZmodemPort.h"

namespace engine {

namespace {
constexpr uint32_t timeoutScale = 614400;
constexpr uint16_t shortestBlock = 128;
constexpr uint32_t slowestStreamingBaud = 300;
constexpr uint16_t troubleFloor = 32;
}  // namespace

uint16_t sendReceiveTimeoutTicks(uint32_t baud) {
    if (baud == 0) {
        return DefaultReceiveTimeoutTicks;
    }
    // At 1200 baud: 614400 / 1200 = 512, then 5120 / 18 = 284 ticks; 2400 baud gives 142 and is
    // raised to the minimum.
    const uint32_t ticks = timeoutScale / baud * 10 / 18;
    return static_cast<uint16_t>(
        std::clamp<uint32_t>(ticks, DefaultReceiveTimeoutTicks, UINT16_MAX));
}

uint16_t sendEstimatedSeconds(uint32_t fileSize, uint32_t baud) {
    const uint32_t bytesPerSecond = baud / 10;
    if (bytesPerSecond == 0) {
        return 0;
    }
    return static_cast<uint16_t>(std::min<uint32_t>(fileSize / bytesPerSecond, UINT16_MAX));
}

uint16_t initialBlockLength(uint32_t baud, uint16_t receiverBuffer) {
    uint32_t length = shortestBlock;
    if (baud >= slowestStreamingBaud) {
        // Whole steps of 300 baud count: 1199 baud gives 3 * 256 = 768.
        length = std::min<uint32_t>(baud / slowestStreamingBaud * 256, SubpacketMaxBytes);
    }
    if (receiverBuffer != 0) {
        length = std::min<uint32_t>(length, receiverBuffer);
    }
    return static_cast<uint16_t>(length);
}

BlockSizer::BlockSizer(uint16_t blockLength)
    : m_blockLength(std::max<uint16_t>(blockLength, 1)), m_current(m_blockLength) {}

void BlockSizer::subpacketSent() {
    ++m_goodBlocks;
    // After a first cut from 1024 to 256 the fourth good subpacket doubles the length to 512, and
    // four more restore 1024.
    if (m_current < m_blockLength && m_goodBlocks > m_goodNeeded) {
        m_current = static_cast<uint16_t>(std::min<uint32_t>(2u * m_current, m_blockLength));
        m_goodBlocks = 0;
    }
}

void BlockSizer::lineTrouble() {
    const uint16_t quarter = m_current / 4;
    // A receiver with a small buffer keeps getting no more than it takes.
    m_current = std::min(quarter <= troubleFloor ? troubleFloor : quarter, m_blockLength);
    m_goodBlocks = 0;
    m_goodNeeded = static_cast<uint16_t>(std::min<uint32_t>(2u * m_goodNeeded + 1, UINT16_MAX));
}

uint8_t FrameWindow::endFor(size_t bytesRead, size_t lengthAsked) {
    // Tested before the window, so the end of the file wins even when the buffer would be full. A
    // file that ends exactly on a block gets a final empty subpacket.
    if (bytesRead < lengthAsked) {
        return ZByte::Zcrce;
    }
    if (m_receiverBuffer != 0) {
        m_left -= static_cast<int32_t>(bytesRead);
        if (m_left <= 0) {
            return ZByte::Zcrcw;
        }
    }
    return ZByte::Zcrcg;
}

}  // namespace engine
