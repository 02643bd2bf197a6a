// Offering the file: ZFILE with the information subpacket, repeated until the
// receiver names a start position, skips the file or gives up.

#include <array>
#include <limits>

#include "ZmodemCrc.h"
#include "ZmodemReader.h"
#include "ZmodemSendSession.h"
#include "ZmodemWriter.h"

namespace engine {

namespace {

constexpr uint16_t offerPauseMilliseconds = 500;
// ZFILE offers before the sender gives up on a receiver that never takes it.
constexpr int offersAllowed = 10;
// ZRINITs in a row the sender reads before it offers the file again.
constexpr int rinitsPerOffer = 10;
// Resume an interrupted transfer.
constexpr uint8_t askCrashRecovery = 3;

}  // namespace

// Takes over neither the link nor the file handle; the caller closes the handle after the session.
SendSession::SendSession(ZmodemLink& link, EngineReporter& reporter, pc::Dos& dos, SendFile file,
                         uint16_t receiverBuffer)
    : m_link(link),
      m_reporter(reporter),
      m_dos(dos),
      m_file(file),
      m_receiverBuffer(receiverBuffer) {}

void SendSession::reportProgress() {
    TransferCounters& counters = m_reporter.counters();
    // A receiver may ask for a position before the one this run started at. Started at 4096 and
    // sent back to 2048, the count shows 0 instead of wrapping round.
    counters.bytesThisRun =
        m_sendPosition > counters.bytesBefore ? m_sendPosition - counters.bytesBefore : 0;
    m_reporter.reportProgress(m_link.m_pendingMessage, m_link.m_port.biosTicks());
}

// The variant for use after each subpacket, with the same count as reportProgress().
void SendSession::reportStreamingProgress() {
    TransferCounters& counters = m_reporter.counters();
    counters.bytesThisRun =
        m_sendPosition > counters.bytesBefore ? m_sendPosition - counters.bytesBefore : 0;
    m_reporter.reportStreamingProgress(m_link.m_pendingMessage, m_link.m_port.biosTicks());
}

// Refuses positions over the signed 32-bit limit, as the seek takes a signed offset and would see
// a negative one. A position equal to the size is allowed and leaves no data to send. Only the
// file moves here; the caller must set m_sendPosition to match.
bool SendSession::seekTo(uint32_t position) {
    // A receiver cannot ask for bytes past the end of what it was offered.
    if (position > m_file.size ||
        position > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
        return false;
    }
    const pc::DosResult<uint32_t> at =
        m_dos.seek(m_file.handle, static_cast<int32_t>(position), pc::SeekFrom::Start);
    return at.ok() && *at == position;
}

// Reads the whole file from the start for its CRC, then returns to the start. False means a seek
// or read failed, and then no ZCRC header has been sent.
bool SendSession::answerFileCrc() {
    if (!seekTo(0)) {
        return false;
    }
    std::array<uint8_t, 1024> piece{};
    uint32_t crc = Crc32Initial;
    for (;;) {
        const pc::DosResult<uint16_t> got = m_dos.read(m_file.handle, piece);
        if (!got.ok()) {
            return false;
        }
        for (uint16_t i = 0; i < *got; ++i) {
            crc = crc32Update(crc, piece[i]);
        }
        // A short read marks the end. A file of exactly 2048 bytes takes a third read, which
        // returns 0 bytes.
        if (*got < piece.size()) {
            break;
        }
    }
    if (!seekTo(0)) {
        return false;
    }
    // The CRC travels in the header's four position bytes.
    StorePosition(m_link.m_sendHeader, crc);
    SendHexHeader(m_link, FrameType::Zcrc, m_link.m_sendHeader);
    return true;
}

// Returns the outcome of the whole transfer: once the receiver names a start, sendData() runs from
// inside this loop. A repeated offer sends the same information again.
SendOutcome SendSession::offer(std::span<const uint8_t> information) {
    ZmodemPort& port = m_link.m_port;
    for (int offer = 0; offer < offersAllowed; ++offer) {
        if (port.escapePressed()) {
            m_link.setPendingMessage("User Abort");
            return SendOutcome::Failed;
        }
        if (!port.carrierPresent()) {
            m_link.setPendingMessage("No Carrier");
            return SendOutcome::Failed;
        }
        // The send header is shared and may still hold a position or the CRC of an earlier answer,
        // so it is cleared before the flag is set.
        m_link.m_sendHeader = ZmodemHeader{};
        m_link.m_sendHeader.p[HeaderField::Zf0] = askCrashRecovery;
        SendBinaryHeader(m_link, FrameType::Zfile, m_link.m_sendHeader);
        SendDataSubpacket(m_link, information, ZByte::Zcrcw);
        port.waitMilliseconds(offerPauseMilliseconds);

        int16_t answer = ReadHeader(m_link);
        // ZRINITs already on their way would otherwise each bring another ZFILE. The first read
        // and up to nine more pass over them; if the tenth is still a ZRINIT, the file is offered
        // again.
        for (int rinits = 1;
             answer == static_cast<int16_t>(FrameType::Zrinit) && rinits < rinitsPerOffer;
             ++rinits) {
            answer = ReadHeader(m_link);
        }
        switch (answer) {
            case static_cast<int16_t>(FrameType::Zskip):
                return SendOutcome::Skipped;
            case ZResult::Zcan:
                return SendOutcome::Cancelled;
            case static_cast<int16_t>(FrameType::Zabort):
            case static_cast<int16_t>(FrameType::Zfin):
            case ZResult::Rcdo:
            case ZResult::Timeout:
                return SendOutcome::Failed;
            case static_cast<int16_t>(FrameType::Zrpos): {
                const uint32_t start = m_link.m_lastPosition;
                // The file is moved before m_sendPosition is set, so both agree when sendData()
                // starts reading in sequence.
                if (!seekTo(start)) {
                    m_link.setPendingMessage("File positioning error");
                    SendHexHeader(m_link, FrameType::Zferr, ZmodemHeader{});
                    return SendOutcome::Failed;
                }
                // Bytes before the start count as already there, so a resumed file shows only what
                // this run sends as its own.
                m_reporter.counters().bytesBefore = start;
                m_reporter.reportFile(m_link.m_pendingMessage);
                m_sendPosition = start;
                m_furthestAsked = start;
                return sendData();
            }
            case static_cast<int16_t>(FrameType::Zcrc):
                // After the CRC has been sent, the next round offers the file again, which uses up
                // one of the ten offers.
                if (!answerFileCrc()) {
                    m_link.setPendingMessage("Error reading disk");
                    return SendOutcome::Failed;
                }
                break;
            default:
                break;
        }
    }
    m_link.setPendingMessage("Too many retries");
    return SendOutcome::Failed;
}

}  // namespace engine
