/*
 * Sends a text file byte by byte through the transmit queue while received bytes go on to the
 * terminal, so the remote's echo appears during the upload. Each pass of the inner loop pumps the
 * queue, feeds the terminal, tests carrier and Escape, and takes at most one file byte. Whatever
 * ends the loop, the queue is then drained or already emptied, the file closed and the user
 * alerted.
 */
#include "transfer/AsciiUpload.h"

#include <array>

#include "transfer/StatusPanel.h"
#include "ui/KeyCodes.h"

namespace transfer {

namespace {

constexpr uint32_t EchoPauseUnits = 10;
constexpr uint8_t LightRed = 12;
constexpr int NoCarrierY = 348;
constexpr int NoCarrierCol = 44;

}  // namespace

void AsciiUpload::processAll() {
    // Bounded: bytes that keep coming cannot hold the upload for ever.
    for (int i = 0; i < serial::RxQueue::Size && m_parts.rx.count() != 0; ++i) {
        processOne();
    }
}

// Busy means that received bytes wait, or that queued bytes may go out now. The host is then
// serviced directly and the keyboard looked at, in place of pollKey. A key other than Escape is
// ignored.
bool AsciiUpload::escapePressed() {
    std::optional<pc::KeyEntry> key;
    const bool busy =
        m_parts.rx.count() != 0 || (m_parts.tx.count() != 0 && m_parts.lines.clearToSend());
    if (busy && m_parts.serviceHost) {
        m_parts.serviceHost();
        key = m_parts.platform.keyboard().take();
    } else {
        key = m_parts.platform.pollKey();
    }
    return key && key->character == ui::keys::Escape;
}

AsciiEnd AsciiUpload::asciiUpload(std::string_view fileName) {
    auto& p = m_parts;
    p.clock.start();
    p.clock.resetCps();
    // Read only: a file the user may not change can still be sent.
    const auto opened = p.dos.open(fileName, pc::OpenAccess::Read);
    if (!opened.ok()) {
        // A failure reported through the DOS critical error handler gets no bad-filename message.
        if (p.dos.lastError() != pc::DosError::FailOnInt24) {
            p.signals.showBadFilename();
        }
        return AsciiEnd::NotOpened;
    }
    const pc::FileHandle file = *opened;
    if (!p.lines.carrier()) {
        std::array<uint8_t, 18> text{};
        text.fill(' ');
        std::copy(NoCarrierText.begin(), NoCarrierText.end(), text.begin());
        p.display.setPen(15, static_cast<uint8_t>(15 - LightRed));
        p.display.drawText(NoCarrierY, NoCarrierCol, text);
        (void)p.dos.close(file);
        p.signals.alert();
        return AsciiEnd::NoCarrier;
    }
    p.showTerminal();
    (void)p.dos.seek(file, 0, pc::SeekFrom::Start);

    AsciiLineRule rule;
    std::array<uint8_t, AsciiPieceBytes> piece{};
    AsciiEnd end = AsciiEnd::Sent;
    while (end == AsciiEnd::Sent) {
        sendOne();
        const auto read = p.dos.read(file, piece);
        const uint16_t length = read.ok() ? *read : 0;
        if (length == 0)
            break;
        // The index moves on only when a byte is handed to the rule. The rule remembers earlier
        // bytes, so it must see each file byte exactly once, even when a full queue makes the loop
        // go round again.
        for (uint16_t at = 0; at < length && end == AsciiEnd::Sent;) {
            processOne();
            sendOne();
            if (!p.lines.carrier()) {
                // Without a carrier the queued bytes have nowhere to go, so they are dropped and
                // not left for a later call.
                p.tx.reset();
                end = AsciiEnd::CarrierLost;
                break;
            }
            sendOne();
            processOne();
            if (escapePressed()) {
                end = AsciiEnd::Escaped;
                break;
            }
            if (p.tx.count() > AsciiRoomLimit) {
                continue;  // the same byte is tried again
            }
            sendOne();
            processOne();
            const AsciiOutput out = rule.next(piece[at++]);
            // For "ab" CR LF, the CR waits here until the received bytes are shown and the pause
            // is over; the LF then yields no bytes and no second pause.
            if (out.lineEnd) {
                processAll();
                p.signals.delay(EchoPauseUnits);
            }
            for (uint8_t i = 0; i < out.count; ++i) {
                p.tx.put(out.bytes[i]);
            }
            if (out.count != 0)
                sendOne();
            processAll();
        }
    }
    // After Escape the bytes already queued are still sent.
    drain(end == AsciiEnd::CarrierLost);
    (void)p.dos.close(file);
    processAll();
    p.signals.alert();
    return end;
}

// Runs until the queue is empty or the carrier drops. Escape has no effect here, since the result
// of the key test is discarded.
void AsciiUpload::drain(bool carrierLost) {
    auto& p = m_parts;
    while (!carrierLost && p.tx.count() != 0) {
        processOne();
        sendOne();
        (void)escapePressed();  // services the host while the queue empties
        if (!p.lines.carrier()) {
            p.tx.reset();
            break;
        }
    }
    processOne();
}

}  // namespace transfer
