/*
 * Carries out the sender's exchanges before and after a file: waiting for ZRINIT, and closing with
 * ZFIN. Both loops read one header a round, stop after a fixed number of rounds, and leave early
 * on a cancel, a timeout or a lost carrier. The wait has to come before any file data, since it
 * settles whether the link sends CRC-32.
 */
#include "ZmodemSendHandshake.h"

#include "ZmodemReader.h"
#include "ZmodemWriter.h"

namespace engine {

namespace {

constexpr int initHeadersAllowed = 10;
constexpr int closingRoundsAllowed = 10;
constexpr uint8_t receiverCanCrc32 = 0x20;
// A ZRQINIT of this flag announces a command, not a sender.
constexpr uint8_t commandFlag = 18;
constexpr uint16_t overAndOutMilliseconds = 500;

}  // namespace

std::optional<ReceiverInit> waitForReceiverInit(ZmodemLink& link) {
    for (int i = 0; i < initHeadersAllowed; ++i) {
        const int16_t header = ReadHeader(link);
        const ZmodemHeader& got = link.m_receiveHeader;
        switch (header) {
            case static_cast<int16_t>(FrameType::Zrinit): {
                ReceiverInit init;
                // The low byte comes first: P0 = 0 and P1 = 4 give 1024.
                init.bufferLength =
                    static_cast<uint16_t>(got.p[HeaderField::P0] + 256 * got.p[HeaderField::P1]);
                // Needs both sides: the link must want CRC-32 and the receiver must announce it.
                init.crc32 = link.m_wantCrc32 && (got.p[HeaderField::Zf0] & receiverCanCrc32) != 0;
                link.m_sendCrc32 = init.crc32;
                return init;
            }
            // The receiver tests the sender with a number, which arrives in the position field and
            // must come back unchanged in a ZACK.
            case static_cast<int16_t>(FrameType::Zchallenge): {
                ZmodemHeader echo;
                StorePosition(echo, link.m_lastPosition);
                SendHexHeader(link, FrameType::Zack, echo);
                break;
            }
            case static_cast<int16_t>(FrameType::Zcommand):
                StorePosition(link.m_sendHeader, 0);
                SendHexHeader(link, FrameType::Zrqinit, link.m_sendHeader);
                break;
            case ZResult::Zcan:
            case ZResult::Timeout:
            case ZResult::Rcdo:
                return std::nullopt;
            case static_cast<int16_t>(FrameType::Zrqinit):
                // Passed over without a reply, though it uses up a round; any other ZRQINIT gets
                // the ZNAK below.
                if (got.p[HeaderField::Zf0] == commandFlag) {
                    break;
                }
                [[fallthrough]];
            default:
                // Asks the receiver to repeat a header that was damaged or unexpected here.
                SendHexHeader(link, FrameType::Znak, ZmodemHeader{});
                break;
        }
    }
    return std::nullopt;
}

void closeSession(ZmodemLink& link, uint32_t sendPosition) {
    for (int round = 0; round < closingRoundsAllowed; ++round) {
        StorePosition(link.m_sendHeader, sendPosition);
        SendBinaryHeader(link, FrameType::Zfin, link.m_sendHeader);
        switch (ReadHeader(link)) {
            case static_cast<int16_t>(FrameType::Zfin):
                link.m_port.sendByte('O');
                link.m_port.sendByte('O');
                // Gives the two bytes time to leave before the caller goes on.
                link.m_port.waitMilliseconds(overAndOutMilliseconds);
                return;
            case static_cast<int16_t>(FrameType::Zferr):
            case ZResult::Zcan:
            case ZResult::Rcdo:
            case ZResult::Timeout:
                return;
            // Any other header costs a round, and ZFIN is sent again.
            default:
                break;
        }
    }
}

}  // namespace engine
