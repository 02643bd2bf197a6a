// Hearing the receiver while sending: getting in step with it after a
// ZCRCW, a ZEOF or line trouble, and what it sends while the data streams.

#include <string>

#include "ZmodemReader.h"
#include "ZmodemSendSession.h"
#include "ZmodemWriter.h"

namespace engine {

namespace {

// Timeouts tolerated while waiting for the receiver's word; one more fails.
constexpr int timeoutsAllowed = 7;
// Headers of no use here (or damaged ones) before the sender gives up.
constexpr int strayHeadersAllowed = 10;
// Requests in a row for bytes not beyond the furthest already asked for.
constexpr int repeatsAllowed = 10;
constexpr uint16_t backchannelFollowTicks = 2;

}  // namespace

bool SendSession::repositioningAllowed(uint32_t position) {
    if (position > m_furthestAsked) {
        m_furthestAsked = position;
        m_repeatsAsked = 0;
        return true;
    }
    return ++m_repeatsAsked <= repeatsAllowed;
}

StepAnswer SendSession::getInStep() {
    int timeouts = 0;
    int strays = 0;
    for (;;) {
        m_link.m_pendingMessage.clear();
        const int16_t header = ReadHeader(m_link);
        m_link.m_port.purgeReceive();
        switch (header) {
            case ZResult::Zcan:
            case static_cast<int16_t>(FrameType::Zabort):
            case static_cast<int16_t>(FrameType::Zfin):
            case ZResult::Rcdo:
                // Escape while waiting left "User Abort" already.
                if (m_link.m_pendingMessage.empty()) {
                    m_link.setPendingMessage("Abort");
                }
                return header == ZResult::Zcan ? StepAnswer::Cancelled : StepAnswer::Failed;
            case static_cast<int16_t>(FrameType::Zrpos): {
                const uint32_t position = m_link.m_lastPosition;
                if (!repositioningAllowed(position)) {
                    m_link.setPendingMessage("Too many retries");
                    return StepAnswer::Failed;
                }
                if (!seekTo(position)) {
                    m_link.setPendingMessage("File seek error");
                    return StepAnswer::Failed;
                }
                m_link.setPendingMessage((std::to_string(position) + " Bad CRC").c_str());
                m_sendPosition = position;
                return StepAnswer::Reposition;
            }
            case static_cast<int16_t>(FrameType::Zrinit):
            case static_cast<int16_t>(FrameType::Zack):
            case static_cast<int16_t>(FrameType::Zskip):
                m_link.setPendingMessage("Wait for File");
                return header == static_cast<int16_t>(FrameType::Zrinit) ? StepAnswer::Rinit
                       : header == static_cast<int16_t>(FrameType::Zack) ? StepAnswer::Ack
                                                                         : StepAnswer::Skip;
            case ZResult::Timeout:
                if (++timeouts > timeoutsAllowed) {
                    m_link.setPendingMessage("Timeout");
                    return StepAnswer::Failed;
                }
                break;
            default:
                if (++strays > strayHeadersAllowed) {
                    m_link.setPendingMessage("Too many retries");
                    return StepAnswer::Failed;
                }
                m_link.setPendingMessage("I dunno what happened");
                SendBinaryHeader(m_link, FrameType::Znak, ZmodemHeader{});
                break;
        }
    }
}

bool SendSession::receiverSpoke() {
    for (;;) {
        const int16_t ch = m_link.m_port.readByte(0);
        if (ch == ZByte::Xon || ch == ZByte::Xoff) {
            continue;
        }
        return isDataByte(ch);
    }
}

SendSession::Backchannel SendSession::drainBackchannel() {
    int16_t ch = m_link.m_port.readByte(0);
    while (ch != ZResult::Timeout) {
        if (ch == ZResult::Rcdo) {
            return Backchannel::CarrierLost;
        }
        if (ch == ZByte::Can || ch == ZByte::Zpad) {
            return Backchannel::Trouble;
        }
        ch = m_link.m_port.readByte(backchannelFollowTicks);
    }
    return Backchannel::Quiet;
}

}  // namespace engine
