/*
 * Drives the sending of a file as a loop: a reply seen in queued() asks for the next block,
 * loaded() releases it to the line or turns to EOT, and drained() starts the wait for the next
 * reply. The caller must report in that order, since loaded() and drained() do nothing in any
 * other phase. tick() cuts across the loop with Escape, carrier loss and timeouts.
 */
#include "transfer/XmodemSender.h"

namespace transfer {

void XmodemSender::begin(int64_t nowMs) {
    m_phase = Phase::WaitStart;
    m_check = BlockCheck::Crc16;
    // Zero, because nextBlock() counts up before loading, which makes the first block 1.
    m_blockNumber = 0;
    m_bytes = 0;
    m_waitStartMs = nowMs;
    m_abortAsked = false;
}

void XmodemSender::queued(std::span<const uint8_t> bytes, int64_t nowMs, SendOutput& out) {
    if (bytes.empty()) {
        return;
    }
    const uint8_t first = bytes[0];
    switch (m_phase) {
        case Phase::WaitStart: {
            // The receiver asks and then waits in silence, so its latest
            // request is the last byte queued, whatever text came before it.
            const uint8_t last = bytes.back();
            if (last == XmodemByte::Nak || last == XmodemByte::CrcRequest) {
                m_check = last == XmodemByte::Nak ? BlockCheck::Checksum : BlockCheck::Crc16;
                out.startClock = true;
                nextBlock(out);
            } else {
                out.resetReceive = true;
            }
            return;
        }
        case Phase::AwaitReply:
            // Any byte restarts the wait, and one that means nothing here is dropped with the
            // queues and leaves the phase as it is.
            m_waitStartMs = nowMs;
            out.resetQueues = true;
            if (m_abortAsked) {
                finish(TransferEnd::UserAbort, out);
            } else if (first == XmodemByte::Ack) {
                // Whole blocks are counted, padding included: a 1300-byte file in 1024-byte blocks
                // ends at 2048.
                m_bytes += m_blockSize;
                m_errorCount = 0;
                out.progress = true;
                nextBlock(out);
            } else if (first == XmodemByte::Nak) {
                resend(RetryReason::Nak, out);
            } else if (first == XmodemByte::Can) {
                finish(TransferEnd::Error, out);
            } else if (first == XmodemByte::Eot) {
                endOfFile(out);
            }
            return;
        case Phase::AwaitEotReply:
            out.resetQueues = true;
            if (first == XmodemByte::Ack) {
                finish(TransferEnd::Sent, out);
            } else {
                // XmodemReceiver refuses the first EOT with NAK, so any answer but ACK sends EOT
                // again.
                endOfFile(out);
            }
            return;
        case Phase::Loading:
        case Phase::Sending:
        case Phase::SendingEot:
        case Phase::Done:
            return;
    }
}

void XmodemSender::loaded(uint16_t bytesRead, SendOutput& out) {
    if (m_phase != Phase::Loading) {
        return;
    }
    // An empty file comes here on its first load and goes straight to EOT.
    if (bytesRead == 0) {
        endOfFile(out);
        return;
    }
    m_phase = Phase::Sending;
    out.sendBlock = true;
}

void XmodemSender::drained(int64_t nowMs) {
    if (m_phase == Phase::Sending) {
        m_phase = Phase::AwaitReply;
    } else if (m_phase == Phase::SendingEot) {
        m_phase = Phase::AwaitEotReply;
    } else {
        return;
    }
    // Timed from the empty queue, so the seconds a block takes on a slow line do not use up the
    // reply wait.
    m_waitStartMs = nowMs;
}

void XmodemSender::tick(Senses senses, int64_t nowMs, SendOutput& out) {
    if (m_phase == Phase::Done) {
        return;
    }
    // Only the first Escape sets the time, so pressing it again cannot put off the abort: asked at
    // 10000 ms during a block, it takes effect no later than the first tick from 16000 on, with
    // the default wait.
    if (senses.escape && !m_abortAsked) {
        m_abortAsked = true;
        m_abortAskedMs = nowMs;
    }
    // A block held back (CTS low, a slow line) does not keep the user
    // waiting longer than a reply would.
    if (m_abortAsked &&
        (m_phase != Phase::Sending || nowMs - m_abortAskedMs >= m_timing.replyWaitMs)) {
        finish(TransferEnd::UserAbort, out);
        return;
    }
    if (!senses.carrier) {
        finish(TransferEnd::NoCarrier, out);
        return;
    }
    if (m_phase == Phase::WaitStart && nowMs - m_waitStartMs >= m_timing.startWaitMs) {
        finish(TransferEnd::Error, out);
    } else if (m_phase == Phase::AwaitReply && nowMs - m_waitStartMs >= m_timing.replyWaitMs) {
        m_waitStartMs = nowMs;
        resend(RetryReason::Timeout, out);
    }
}

void XmodemSender::nextBlock(SendOutput& out) {
    ++m_blockNumber;
    m_phase = Phase::Loading;
    out.resetReceive = true;
    out.loadBlock = true;
}

void XmodemSender::endOfFile(SendOutput& out) {
    m_phase = Phase::SendingEot;
    out.sendEot = true;
}

void XmodemSender::resend(RetryReason reason, SendOutput& out) {
    // No loadBlock is set here: the block already built goes out again under the same number. Ten
    // resends are allowed, and the eleventh failure ends the transfer.
    if (m_errorCount == ErrorLimit) {
        finish(TransferEnd::Error, out);
        return;
    }
    out.retry = reason;
    countError();
    m_phase = Phase::Sending;
    out.sendBlock = true;
}

void XmodemSender::countError() {
    if (m_blockNumber != m_errorBlock) {
        m_errorCount = 0;
    }
    ++m_errorCount;
    m_errorBlock = m_blockNumber;
}

void XmodemSender::finish(TransferEnd end, SendOutput& out) {
    m_phase = Phase::Done;
    out.resetQueues = true;
    out.finish = Finish{end, true};
}

}  // namespace transfer
