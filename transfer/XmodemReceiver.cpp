/*
 * Decides each step of receiving a file, from the start requests through the blocks to the end of
 * file, by filling in a ReceiveOutput for the caller to carry out. Arriving bytes come in through
 * queued(), while waits, Escape and carrier loss are handled in tick(), so the refusal that
 * follows a purge is sent from there. The two share the time of the last change on the line. Once
 * finish() has run, both calls do nothing.
 */
#include "transfer/XmodemReceiver.h"

namespace transfer {

void XmodemReceiver::begin(int64_t nowMs, ReceiveOutput& out) {
    m_phase = Phase::Starting;
    m_check = BlockCheck::Crc16;
    m_startTries = 0;
    m_lastRequestMs = nowMs;
    out.request = XmodemByte::CrcRequest;
}

void XmodemReceiver::queued(std::span<const uint8_t> bytes, int64_t nowMs, ReceiveOutput& out) {
    // The bytes that end the starting phase are handled in the same call, since they may already
    // hold a whole block or an EOT.
    if (m_phase == Phase::Starting && !bytes.empty()) {
        enterReceiving(nowMs, out);
    }
    if (m_phase == Phase::Receiving) {
        receivePass(bytes, nowMs, out);
    }
}

void XmodemReceiver::tick(Senses senses, int64_t nowMs, ReceiveOutput& out) {
    if (m_phase == Phase::Done) {
        return;
    }
    if (senses.escape) {
        out.cancelThroughQueue = true;
        finish(TransferEnd::UserAbort, false, out);
        return;
    }
    if (!senses.carrier) {
        finish(TransferEnd::NoCarrier, true, out);
        return;
    }
    if (m_phase == Phase::Starting) {
        if (nowMs - m_lastRequestMs < m_timing.requestIntervalMs) {
            return;
        }
        // Requests keep their own beat, whatever the tick's granularity.
        m_lastRequestMs += m_timing.requestIntervalMs;
        // begin() sent the first 'C' uncounted, so tries 1 to 14 bring the 'C's to 15. For the
        // short receiver, tries 15 to 29 then send 15 NAKs and try 30 gives up, about 16.3 s after
        // the start at the default interval.
        ++m_startTries;
        if (m_startTries < CrcRequests) {
            out.request = XmodemByte::CrcRequest;
        } else if (m_kind == ReceiveKind::Long) {
            // The 1024-byte receiver never falls back: it waits in CRC mode.
            enterReceiving(nowMs, out);
        } else if (m_startTries < AllRequests) {
            m_check = BlockCheck::Checksum;
            out.request = XmodemByte::Nak;
        } else {
            fatal(out);
        }
        return;
    }
    // While purging, receivePass() moves m_lastChangeMs on with every arrival, so the NAK waits
    // for one unbroken quiet spell.
    if (m_purging) {
        if (nowMs - m_lastChangeMs >= m_timing.purgeQuietMs) {
            m_purging = false;
            restartWait(nowMs);
            out.reply = XmodemByte::Nak;
            if (m_purgeCounts) {
                out.retry = RetryReason::Nak;
                countError();
            }
        }
        return;
    }
    if (nowMs - m_lastChangeMs >= m_timing.blockIdleMs) {
        timeout(nowMs, out);
    }
}

void XmodemReceiver::startPurge(int64_t nowMs, ReceiveOutput& out) {
    m_purging = true;
    m_lastChangeMs = nowMs;
    out.resetQueues = true;
}

void XmodemReceiver::enterReceiving(int64_t nowMs, ReceiveOutput& out) {
    m_phase = Phase::Receiving;
    m_lastChangeMs = nowMs;
    m_seenCount = 0;
    out.startClock = true;
}

size_t XmodemReceiver::needed(std::span<const uint8_t> bytes) const {
    return neededLength(bytes[0], m_check, acceptLong());
}

void XmodemReceiver::receivePass(std::span<const uint8_t> bytes, int64_t nowMs,
                                 ReceiveOutput& out) {
    if (m_purging) {
        if (!bytes.empty()) {
            out.resetReceive = true;
            m_lastChangeMs = nowMs;
        }
        return;
    }
    // Arrival is noticed by a changed count, which is why restartWait() zeroes m_seenCount:
    // otherwise a new batch of the same size as the one before would not restart the wait.
    if (bytes.size() != m_seenCount) {
        m_seenCount = bytes.size();
        m_lastChangeMs = nowMs;
    }
    if (bytes.empty()) {
        return;
    }
    const uint8_t first = bytes[0];
    if (first == XmodemByte::Eot) {
        // An EOT is taken only when it comes twice in a row: the first is
        // refused, so a block whose start byte was lost and whose number
        // happens to be 4 cannot end the file early as "complete".
        if (m_eotRefused) {
            out.resetQueues = true;
            out.reply = XmodemByte::Ack;
            finish(TransferEnd::Complete, true, out);
        } else {
            // The flag outlives the purge, and the NAK that follows asks for the second EOT
            // without counting as an error.
            m_eotRefused = true;
            m_purgeCounts = false;
            startPurge(nowMs, out);
        }
        return;
    }
    m_eotRefused = false;
    if (first == XmodemByte::Can) {
        if (m_check == BlockCheck::Crc16) {
            out.resetReceive = true;
            finish(TransferEnd::Error, true, out);
        } else {
            finish(TransferEnd::Cancelled, false, out);
        }
        return;
    }
    const size_t length = needed(bytes);
    if (bytes.size() >= length) {
        processBlock(bytes.first(length), nowMs, out);
    }
}

void XmodemReceiver::processBlock(std::span<const uint8_t> bytes, int64_t nowMs,
                                  ReceiveOutput& out) {
    const JudgedBlock block = judgeBlock(bytes, m_check, acceptLong());
    if (block.verdict != BlockVerdict::Good) {
        badBlock(nowMs, out);
        return;
    }
    // A repeat of the last block is acknowledged again but not written, so its data cannot land in
    // the file twice. The cast below keeps this working across the wrap: with 0 expected after
    // 255, a repeat is 255, where plain int arithmetic would give -1.
    if (block.number == m_expected) {
        out.writeSize = block.dataSize;
        m_bytes += block.dataSize;
        ++m_expected;
    } else if (block.number != static_cast<uint8_t>(m_expected - 1)) {
        // Neither the next block nor a repeat of the last one: a block was
        // lost, and going on would leave a hole in the file.
        fatal(out);
        return;
    }
    restartWait(nowMs);
    m_errorCount = 0;
    out.resetQueues = true;
    out.reply = XmodemByte::Ack;
    out.progress = true;
}

void XmodemReceiver::badBlock(int64_t nowMs, ReceiveOutput& out) {
    // Tested before counting, so ten errors in a row on a block are tolerated and the eleventh
    // ends the transfer. The error itself is counted in tick(), when the NAK goes out.
    if (m_errorCount == ErrorLimit) {
        fatal(out);
        return;
    }
    m_purgeCounts = true;
    startPurge(nowMs, out);
}

void XmodemReceiver::timeout(int64_t nowMs, ReceiveOutput& out) {
    if (m_errorCount == ErrorLimit) {
        fatal(out);
        return;
    }
    restartWait(nowMs);
    // A partial block is thrown away with the queues, so the block sent again starts at index 0,
    // where judging expects it.
    out.resetQueues = true;
    out.reply = XmodemByte::Nak;
    out.retry = RetryReason::Timeout;
    countError();
}

void XmodemReceiver::restartWait(int64_t nowMs) {
    m_lastChangeMs = nowMs;
    m_seenCount = 0;
}

void XmodemReceiver::countError() {
    // Errors count per block: an error on another block starts again at 1.
    if (m_expected != m_errorBlock) {
        m_errorCount = 0;
    }
    ++m_errorCount;
    m_errorBlock = m_expected;
}

void XmodemReceiver::fatal(ReceiveOutput& out) {
    out.resetQueues = true;
    out.reply = XmodemByte::Can;
    finish(TransferEnd::Error, true, out);
}

void XmodemReceiver::finish(TransferEnd end, bool alert, ReceiveOutput& out) {
    m_phase = Phase::Done;
    out.finish = Finish{end, alert};
}

}  // namespace transfer
