#pragma once
// The sender's decisions that need no line and no file: the receive timeout
// and the estimate from the line speed, the subpacket length that adapts to
// line errors, and how each subpacket of a frame ends.

#include <cstddef>
#include <cstdint>

namespace engine {

// 614400 / baud * 10 / 18 ticks, never below 180 (180 for an unknown speed).
[[nodiscard]] uint16_t sendReceiveTimeoutTicks(uint32_t baud);
// file size / (baud / 10) seconds, at most 65535.
[[nodiscard]] uint16_t sendEstimatedSeconds(uint32_t fileSize, uint32_t baud);
// 128 below 300 baud, else 256 for every 300 baud, at most 1024 and at most
// the receiver's buffer when it announced one (receiverBuffer 0: no limit).
[[nodiscard]] uint16_t initialBlockLength(uint32_t baud, uint16_t receiverBuffer);

// The subpacket length in use. Line trouble cuts it to a quarter (not below
// 32); it doubles back after a run of good subpackets that grows with every
// cut (1, 3, 7, 15, ...). It never exceeds the block length it started from.
class BlockSizer {
public:
    explicit BlockSizer(uint16_t blockLength);

    [[nodiscard]] uint16_t current() const { return m_current; }
    [[nodiscard]] uint16_t goodNeeded() const { return m_goodNeeded; }
    void subpacketSent();
    void lineTrouble();

private:
    uint16_t m_blockLength;
    uint16_t m_current;
    uint16_t m_goodBlocks = 0;
    uint16_t m_goodNeeded = 1;
};

// How each subpacket of a frame ends. A short read is the end of the file
// (ZCRCE); a receiver with a buffer gets ZCRCW when the frame has filled it
// and must answer before more is sent; otherwise the frame streams on (ZCRCG).
class FrameWindow {
public:
    explicit FrameWindow(uint16_t receiverBuffer) : m_receiverBuffer(receiverBuffer) {}

    void newFrame() { m_left = m_receiverBuffer; }
    // The end character for a subpacket of bytesRead bytes where lengthAsked
    // were asked of the file.
    [[nodiscard]] uint8_t endFor(size_t bytesRead, size_t lengthAsked);

private:
    uint16_t m_receiverBuffer;
    int32_t m_left = 0;
};

}  // namespace engine
