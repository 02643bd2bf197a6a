// The data of the file: frames of subpackets from the send position, the
// subpacket length adapting to line trouble, and the end of the file.

#include <array>

#include "ZmodemSendPolicy.h"
#include "ZmodemSendSession.h"
#include "ZmodemWriter.h"

namespace engine {

namespace {
// ZEOFs the receiver may acknowledge with ZACK instead of confirming.
constexpr int endsAllowed = 10;
}  // namespace

// What one sendData() call keeps between its states. The block size and the ZEOF count live
// through new frames and repositions, and start afresh with the next call.
struct SendSession::DataRun {
    DataRun(uint32_t baud, uint16_t receiverBuffer)
        : sizer(initialBlockLength(baud, receiverBuffer)), window(receiverBuffer) {}

    BlockSizer sizer;
    FrameWindow window;
    // Starts as Failed, so the abort, lost carrier, read error and retry limit exits can finish
    // without setting it.
    SendOutcome outcome = SendOutcome::Failed;
    // Whether the answer awaited is the one to a ZEOF.
    bool atEnd = false;
    // Not reset by a reposition, so it limits the ZEOFs of the whole run.
    int endsSent = 0;
    std::array<uint8_t, SubpacketMaxBytes> buffer{};
};

SendOutcome SendSession::sendData() {
    DataRun run(m_link.m_baud, m_receiverBuffer);
    DataState state = DataState::CheckLine;
    while (state != DataState::Finished) {
        switch (state) {
            case DataState::CheckLine:
                // Anything the receiver has said is dealt with before a new frame starts, as it
                // may ask for another position.
                state = receiverSpoke() ? DataState::InStep : DataState::NewFrame;
                break;
            case DataState::NewFrame:
                run.window.newFrame();
                // The header tells the receiver where the frame's data belongs, so m_sendPosition
                // must agree with the file's read offset at this point.
                StorePosition(m_link.m_sendHeader, m_sendPosition);
                SendBinaryHeader(m_link, FrameType::Zdata, m_link.m_sendHeader);
                state = DataState::Subpacket;
                break;
            case DataState::Subpacket:
                state = sendSubpacket(run);
                break;
            case DataState::InStep:
                state = afterAnswer(run, getInStep());
                break;
            case DataState::EndOfFile:
                state = endOfFile(run);
                break;
            case DataState::Finished:
                break;
        }
    }
    return run.outcome;
}

// Reads on from the file's current offset without seeking. Whatever changes m_sendPosition must
// therefore move the file too, or the wrong bytes go out under the right position.
SendSession::DataState SendSession::sendSubpacket(DataRun& run) {
    ZmodemPort& port = m_link.m_port;
    if (port.escapePressed()) {
        m_link.setPendingMessage("User Abort");
        return DataState::Finished;
    }
    if (!port.carrierPresent()) {
        m_link.setPendingMessage("Carrier lost");
        return DataState::Finished;
    }
    const uint16_t length = run.sizer.current();
    // Never past the size offered, should the file have grown since.
    const uint32_t left = m_file.size - m_sendPosition;
    // With 10000 bytes offered, 9216 sent and a block length of 1024, only 784 are read. The
    // result is at most the block length, so it fits 16 bits.
    const auto wanted = static_cast<uint16_t>(left < length ? left : length);
    const pc::DosResult<uint16_t> got =
        m_dos.read(m_file.handle, std::span<uint8_t>(run.buffer.data(), wanted));
    if (!got.ok() || *got > wanted) {
        m_link.setPendingMessage("Error reading disk");
        return DataState::Finished;
    }
    // Chosen from the bytes actually read against the full block length, not against the shortened
    // request, so the tail of the file shows as a short block.
    const uint8_t end = run.window.endFor(*got, length);
    SendDataSubpacket(m_link, std::span<const uint8_t>(run.buffer.data(), *got), end);
    // Must precede the report below, which works out the bytes of this run from the position.
    m_sendPosition += *got;
    run.sizer.subpacketSent();
    reportStreamingProgress();
    // ZCRCW obliges the receiver to answer, so the sender waits for that answer instead of
    // draining the back channel, which could swallow it.
    if (end == ZByte::Zcrcw) {
        return DataState::InStep;
    }
    switch (drainBackchannel()) {
        case Backchannel::CarrierLost:
            m_link.setPendingMessage("Carrier lost");
            return DataState::Finished;
        case Backchannel::Trouble:
            // End the frame (unless it just ended) so the receiver is heard.
            m_link.setPendingMessage("Trouble");
            if (end != ZByte::Zcrce) {
                // An empty subpacket closes the frame without adding data, so m_sendPosition stays
                // correct.
                SendDataSubpacket(m_link, {}, ZByte::Zcrce);
            }
            return DataState::InStep;
        case Backchannel::Quiet:
            break;
    }
    // ZCRCG keeps the frame open for more data; any other end that gets here means the data is
    // finished and ZEOF is due.
    return end == ZByte::Zcrcg ? DataState::Subpacket : DataState::EndOfFile;
}

SendSession::DataState SendSession::afterAnswer(DataRun& run, StepAnswer answer) {
    const bool atEnd = run.atEnd;
    // The flag belongs to one awaited answer, so it is copied and cleared before the answer is
    // judged. Left set, it would make a later answer in mid-file look like one to a ZEOF.
    run.atEnd = false;
    // A reposition is left out because its own case reports it.
    if (atEnd && answer != StepAnswer::Reposition) {
        reportProgress();
    }
    switch (answer) {
        case StepAnswer::Skip:
            if (atEnd) {
                m_link.setPendingMessage("Skip file");
            }
            run.outcome = SendOutcome::Skipped;
            return DataState::Finished;
        case StepAnswer::Rinit:
            if (atEnd) {
                m_link.setPendingMessage("Transfer complet");
            }
            run.outcome = SendOutcome::Done;
            return DataState::Finished;
        // After a ZEOF, a ZACK does not confirm the file, so the ZEOF is sent again within its
        // limit. In mid-file it lets the next frame start.
        case StepAnswer::Ack:
            if (atEnd) {
                return DataState::EndOfFile;
            }
            (void)drainBackchannel();
            return DataState::NewFrame;
        case StepAnswer::Reposition:
            // The new position and the reason show at once.
            reportProgress();
            // A reposition after ZEOF does not count as line trouble for the block size, and the
            // line is checked before data goes out again.
            if (atEnd) {
                return DataState::CheckLine;
            }
            run.sizer.lineTrouble();
            (void)drainBackchannel();
            return DataState::NewFrame;
        case StepAnswer::Cancelled:
            run.outcome = SendOutcome::Cancelled;
            return DataState::Finished;
        case StepAnswer::Failed:
            break;
    }
    run.outcome = SendOutcome::Failed;
    return DataState::Finished;
}

SendSession::DataState SendSession::endOfFile(DataRun& run) {
    // Ten ZEOFs may go out; the eleventh call raises the count to 11 and ends the run as failed.
    if (++run.endsSent > endsAllowed) {
        m_link.setPendingMessage("Too many retries");
        return DataState::Finished;
    }
    StorePosition(m_link.m_sendHeader, m_sendPosition);
    SendBinaryHeader(m_link, FrameType::Zeof, m_link.m_sendHeader);
    // Tells afterAnswer() to read the next answer as the reply to this ZEOF, where ZRINIT means
    // the file has arrived.
    run.atEnd = true;
    return DataState::InStep;
}

}  // namespace engine
