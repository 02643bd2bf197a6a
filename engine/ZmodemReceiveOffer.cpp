// The receiver's side of the exchanges around the files: offering to
// receive (ZRINIT) and answering what the sender sends before a file, and
// the closing ZFIN handshake.

#include <algorithm>

#include "ZmodemReader.h"
#include "ZmodemReceiveSteps.h"
#include "ZmodemReceiver.h"
#include "ZmodemWriter.h"

namespace engine {

namespace {

constexpr int OfferTries = 10;
constexpr int CompletionTries = 11;
constexpr int FinishTries = 4;
// Two BIOS ticks are about 110 ms, so a sender that has already left costs little time.
constexpr uint16_t FinishReplyTicks = 2;

// ZRINIT's ZF0: full duplex, overlapped input and output, break, CRC-32.
// ZP0 = ZP1 = 0 announces no buffer limit, so the sender may stream.
constexpr uint8_t ReceiverCapabilities = 0x01 | 0x02 | 0x04 | 0x20;

constexpr int16_t frame(FrameType type) {
    return static_cast<int16_t>(type);
}

}  // namespace

// Sends the pending header. A ZSKIP goes out once and then gives way to ZRINIT, so a repeated try
// cannot skip the file after it.
void ZmodemReceiver::sendReceiverInit() {
    ZmodemHeader header;
    header.p[HeaderField::Zf0] = ReceiverCapabilities;
    SendHexHeader(m_link, m_headerToSend, header);
    if (m_headerToSend == FrameType::Zskip) {
        m_headerToSend = FrameType::Zrinit;
    }
}

int16_t ZmodemReceiver::offer() {
    m_link.m_attention.fill('\0');
    for (int attempt = 0; attempt < OfferTries; ++attempt) {
        if (!m_link.m_port.carrierPresent()) {
            m_link.setPendingMessage("No Carrier");
            return ZResult::Error;
        }
        sendReceiverInit();
        bool answered = false;
        // Once a header in this try has been answered, reading goes on without another ZRINIT,
        // since the sender now owes a reply to that answer.
        for (bool reading = true; reading;) {
            const int16_t header = ReadHeader(m_link);
            switch (offerStepFor(header)) {
                case OfferStep::TakeAttention: {
                    const int16_t end = ReadDataSubpacket(m_link, m_subpacket, AttentionMaxBytes);
                    const size_t length = std::min(m_link.m_receivedCount, AttentionMaxBytes);
                    std::copy_n(m_subpacket.begin(), length, m_link.m_attention.begin());
                    // A full 1024 bytes put the NUL at index 1024, the last element of the array.
                    m_link.m_attention[length] = '\0';
                    // Only a ZCRCW end with a good CRC earns the ZACK; after a ZNAK the loop waits
                    // for the header again.
                    sendPosition(end == ZResult::GotCrcW ? FrameType::Zack : FrameType::Znak, 0);
                    answered = true;
                    break;
                }
                case OfferStep::TakeFile: {
                    m_conversion = m_link.m_receiveHeader.p[HeaderField::Zf0];
                    m_headerToSend = FrameType::Zrinit;
                    const int16_t end =
                        ReadDataSubpacket(m_link, m_fileInformation, SubpacketMaxBytes);
                    if (end == ZResult::GotCrcW) {
                        // Kept here because the next ReadDataSubpacket resets m_receivedCount.
                        m_fileInformationLength = m_link.m_receivedCount;
                        return frame(FrameType::Zfile);
                    }
                    sendPosition(FrameType::Znak, 0);
                    answered = true;
                    break;
                }
                case OfferStep::AnswerFreeSpace: {
                    const auto free = m_dos.freeBytes(m_dos.currentDrive());
                    // A failed query is reported as no free space. The answer travels in a 32-bit
                    // position, so 5 GiB free goes out as 4294967295.
                    const uint64_t bytes = free.ok() ? *free : 0;
                    sendPosition(FrameType::Zack,
                                 static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX)));
                    answered = true;
                    break;
                }
                case OfferStep::TakeCommand: {
                    const int16_t result = takeCommand();
                    // A damaged command was answered with ZNAK and may be repeated, so only a
                    // completed one ends the offer.
                    if (result == frame(FrameType::Zcompl)) {
                        return result;
                    }
                    answered = true;
                    break;
                }
                case OfferStep::Stop:
                    if (header == ZResult::Rcdo) {
                        m_link.setPendingMessage("No Carrier");
                    }
                    return header;
                case OfferStep::Complete:
                    return frame(FrameType::Zcompl);
                case OfferStep::Unanswered:
                    // A silent line always ends the try, so that ten of
                    // them end the offer even after an answered header.
                    reading = answered && header != ZResult::Timeout;
                    break;
            }
        }
    }
    m_link.setPendingMessage("Timeout");
    return ZResult::Error;
}

int16_t ZmodemReceiver::takeCommand() {
    // The command is read so that the exchange can go on, and acknowledged
    // as done; it is never carried out.
    const int16_t end = ReadDataSubpacket(m_link, m_fileInformation, SubpacketMaxBytes);
    if (end != ZResult::GotCrcW) {
        sendPosition(FrameType::Znak, 0);
        return ZResult::Error;
    }
    // One header is read after each ZCOMPL. Anything but ZFIN uses up a try, and after eleven the
    // handshake starts regardless.
    for (int attempt = 0; attempt < CompletionTries; ++attempt) {
        sendPosition(FrameType::Zcompl, 0);
        if (ReadHeader(m_link) == frame(FrameType::Zfin)) {
            break;
        }
    }
    finishingHandshake();
    // offer() also returns Zcompl for a ZFIN it has not answered; this flag records that the
    // handshake has already been held.
    m_finished = true;
    return frame(FrameType::Zcompl);
}

void ZmodemReceiver::finishingHandshake() {
    // Bytes left from before would otherwise be taken for the reply to ZFIN.
    m_link.m_port.purgeReceive();
    for (int attempt = 0; attempt < FinishTries; ++attempt) {
        sendPosition(FrameType::Zfin, m_receivedPosition);
        const int16_t reply = m_link.m_port.readByte(FinishReplyTicks);
        // An 'O' begins the sender's closing "OO"; silence or a lost carrier also ends the wait.
        // Any other byte is purged with what follows it, and ZFIN is sent again, four times at
        // most.
        if (reply == 'O' || reply == ZResult::Timeout || reply == ZResult::Rcdo) {
            return;
        }
        m_link.m_port.purgeReceive();
    }
}

}  // namespace engine
