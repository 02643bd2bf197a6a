/*
 * Drives X-Modem and Y-Modem transfers: the receiver and sender machines decide what happens next,
 * and this code does the file, line and screen work they ask for. On each pass of its loop,
 * receive or send polls the keyboard, shows the machine the queued bytes and, when a tick is due,
 * the Escape and carrier state. The machine fills an output record, which applyReceive or
 * applySend carries out in a fixed order. A transfer is over once end has set m_end, which both
 * loops test.
 */
#include "transfer/Xmodem.h"

#include <algorithm>
#include <chrono>

#include "ui/KeyCodes.h"

namespace transfer {

namespace {

// The receiver's closing pause, in delay units.
constexpr uint32_t ClosingPauseUnits = 542;

// An empty text makes end leave the result line of the panel untouched; that is the case for
// Cancelled and Sent.
std::string_view resultText(TransferEnd end) {
    switch (end) {
        case TransferEnd::Complete:
            return TransferCompleteText;
        case TransferEnd::Error:
            return TransferErrorText;
        case TransferEnd::UserAbort:
            return UserAbortText;
        case TransferEnd::NoCarrier:
            return NoCarrierText;
        case TransferEnd::Cancelled:
        case TransferEnd::Sent:
            return {};
    }
    return {};
}

}  // namespace

int64_t Xmodem::nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_parts.platform.clock().elapsed())
        .count();
}

// A view from index 0, not from the read position, so the queue must be reset before a new block
// arrives. Nothing is taken out: the machine sees the same block grow until it asks for a reset.
std::span<const uint8_t> Xmodem::queued() const {
    return m_parts.rx.data().first(std::min<size_t>(m_parts.rx.count(), serial::RxQueue::Size));
}

// Polls the keyboard once and returns true when an idle tick is due. The next tick is counted from
// now, so late passes do not pile up: with a tick of 50 ms due at 1000, a pass at 1030 sets the
// next to 1080.
bool Xmodem::pass(bool busy) {
    std::optional<pc::KeyEntry> key;
    if (busy && m_parts.serviceHost) {
        m_parts.serviceHost();
        key = m_parts.platform.keyboard().take();
    } else {
        key = m_parts.platform.pollKey();
    }
    // Remembered until senses reads it, because passes can be far more frequent than ticks and the
    // key would otherwise be lost.
    if (key && key->character == ui::keys::Escape) {
        m_escapeSeen = true;
    }
    const int64_t now = nowMs();
    if (now < m_nextTickMs) {
        return false;
    }
    m_nextTickMs = now + m_parts.timing.idleTickMs;
    return true;
}

// Reading clears the Escape, so one key press is reported to the machine once.
Senses Xmodem::senses() {
    Senses s{m_escapeSeen, m_parts.lines.carrier()};
    m_escapeSeen = false;
    return s;
}

bool Xmodem::openFailed() {
    // Error 53h: the critical-error handler has already told the user.
    if (m_parts.dos.lastError() != pc::DosError::FailOnInt24) {
        m_parts.signals.showBadFilename();
    }
    return false;
}

void Xmodem::showProgress(uint32_t bytes, bool withTotal) {
    StatusPanel& panel = m_parts.panel;
    TransferClock& clock = m_parts.clock;
    panel.showBytesSent(bytes);
    clock.sample(bytes);
    panel.showCps(clock.cps());
    // A rate of 0 would divide by zero, and a quotient above 65535 does not fit the panel's 16
    // bits; in both cases the old value stays. 100000 bytes at 950 cps give 105 seconds.
    if (withTotal && clock.cps() != 0 && m_fileSize / clock.cps() <= 0xFFFF) {
        panel.showTimeTotal(static_cast<uint16_t>(m_fileSize / clock.cps()));
    }
    panel.showTimeElapsed(clock.elapsedSeconds());
    m_parts.signals.updateOnlineTime();
}

void Xmodem::showRetry(RetryReason reason, uint32_t bytes) {
    m_parts.panel.showRetry(bytes, reason == RetryReason::Nak ? RetryNakText : RetryTimeoutText);
}

// Setting m_end is what stops the loops of receive and send.
void Xmodem::end(Finish finish) {
    const std::string_view text = resultText(finish.end);
    if (!text.empty()) {
        m_parts.panel.showResult(text);
    }
    if (finish.alert) {
        m_parts.signals.alert();
    }
    m_end = finish.end;
}

// The queues are emptied before the CAN is written straight to the line, so no queued byte follows
// it.
void Xmodem::fail(bool cancel) {
    m_parts.rx.reset();
    m_parts.tx.reset();
    if (cancel) {
        m_parts.lines.writeDirect(XmodemByte::Can);
    }
    end(Finish{TransferEnd::Error, true});
}

// ---- receive ----

std::optional<TransferEnd> Xmodem::receive(ReceiveKind kind, std::string_view fileName) {
    m_parts.tx.reset();
    m_parts.rx.reset();
    const auto created = m_parts.dos.create(fileName);
    if (!created.ok()) {
        (void)openFailed();
        return std::nullopt;
    }
    const pc::FileHandle file = *created;
    // Both may be left over from the transfer before; an old m_end would keep the loop from
    // running at all.
    m_end.reset();
    m_escapeSeen = false;
    XmodemReceiver machine(kind, m_parts.timing);
    ReceiveOutput out;
    machine.begin(nowMs(), out);
    m_nextTickMs = nowMs() + m_parts.timing.idleTickMs;
    applyReceive(out, file, machine);
    // Received bytes are handled before the tick, so a block that has just arrived is seen before
    // time is judged. The output is cleared each time, or an old request would be carried out
    // twice.
    while (!m_end) {
        const bool tickDue = pass(false);
        out = {};
        machine.queued(queued(), nowMs(), out);
        applyReceive(out, file, machine);
        if (tickDue && !m_end) {
            out = {};
            machine.tick(senses(), nowMs(), out);
            applyReceive(out, file, machine);
        }
    }
    (void)m_parts.dos.close(file);
    m_parts.signals.delay(ClosingPauseUnits);
    return m_end;
}

void Xmodem::applyReceive(const ReceiveOutput& out, pc::FileHandle file,
                          const XmodemReceiver& machine) {
    // The write has to come first: the data still lies in the receive queue, which the resets
    // below empty, and the reply must not go out before the file has the block.
    if (out.writeSize != 0) {
        const auto data = queued().subspan(BlockField::Data, out.writeSize);
        const auto written = m_parts.dos.write(file, data);
        // A full disk shows up as fewer bytes written, not as an error, so the count is compared
        // as well.
        if (!written.ok() || *written != out.writeSize) {
            // A block the file did not take must not be acknowledged.
            fail(true);
            return;
        }
    }
    if (out.resetQueues) {
        m_parts.rx.reset();
        m_parts.tx.reset();
    }
    if (out.resetReceive) {
        m_parts.rx.reset();
    }
    // A request is skipped, not queued, while the line is not clear to send; a reply is written
    // regardless.
    if (out.request && m_parts.lines.clearToSend()) {
        m_parts.lines.writeDirect(*out.request);
    }
    if (out.reply) {
        m_parts.lines.writeDirect(*out.reply);
    }
    if (out.cancelThroughQueue) {
        m_parts.tx.put(XmodemByte::Can);
        (void)m_parts.tx.pump();
    }
    if (out.startClock) {
        m_parts.clock.start();
    }
    if (out.progress) {
        showProgress(machine.bytes(), false);
    }
    if (out.retry) {
        showRetry(*out.retry, machine.bytes());
    }
    if (out.finish) {
        end(*out.finish);
    }
}

// ---- send ----

std::optional<TransferEnd> Xmodem::send(uint16_t blockSize, std::string_view fileName) {
    m_parts.tx.reset();
    // The receiver's start request may have come while the window was open:
    // it asks once and then waits many seconds before asking again. Its
    // latest request is the last byte queued; the queue is then emptied, so
    // what follows is stored from index 0 for the block access.
    std::optional<uint8_t> latest;
    while (m_parts.rx.count() != 0) {
        latest = m_parts.rx.get();
    }
    m_parts.rx.reset();
    // Read only: a file the user may not change can still be sent.
    const auto opened = m_parts.dos.open(fileName, pc::OpenAccess::Read);
    if (!opened.ok()) {
        (void)openFailed();
        return std::nullopt;
    }
    const pc::FileHandle file = *opened;
    // The size is found by seeking to the end, and 0 stands for a failed seek. Without the seek
    // back to the start the first read would find no data.
    const auto size = m_parts.dos.seek(file, 0, pc::SeekFrom::End);
    m_fileSize = size.ok() ? *size : 0;
    m_parts.panel.showBytesTotal(m_fileSize);
    (void)m_parts.dos.seek(file, 0, pc::SeekFrom::Start);

    m_end.reset();
    m_escapeSeen = false;
    XmodemSender machine(blockSize, m_parts.timing);
    machine.begin(nowMs());
    m_nextTickMs = nowMs() + m_parts.timing.idleTickMs;
    SendOutput out;
    if (latest) {
        // The queue is empty by now, so the saved request is shown to the machine as a queue of
        // one byte.
        machine.queued(std::span<const uint8_t>(&*latest, 1), nowMs(), out);
        applySend(out, file, machine);
    }
    while (!m_end) {
        // While the transmit interrupt refills the FIFO the line needs
        // nothing from this loop, which then waits like any key poll (an
        // interrupt ends the wait); otherwise it pumps without sleeping.
        const bool busy = m_parts.tx.count() != 0 && !m_parts.tx.interruptCarries() &&
                          m_parts.lines.clearToSend();
        const bool tickDue = pass(busy);
        (void)m_parts.tx.pumpBurst();
        // Called on every pass that finds the queue empty, not just when it runs empty.
        if (m_parts.tx.count() == 0) {
            machine.drained(nowMs());
        }
        out = {};
        machine.queued(queued(), nowMs(), out);
        applySend(out, file, machine);
        if (tickDue && !m_end) {
            out = {};
            machine.tick(senses(), nowMs(), out);
            applySend(out, file, machine);
        }
    }
    m_parts.rx.reset();
    m_parts.tx.reset();
    (void)m_parts.dos.close(file);
    return m_end;
}

// Clocks and display come before the file and the line. A finish returns at once, so nothing more
// is loaded or sent after the end.
void Xmodem::applySend(const SendOutput& out, pc::FileHandle file, XmodemSender& machine) {
    if (out.resetQueues) {
        m_parts.rx.reset();
        m_parts.tx.reset();
    }
    if (out.resetReceive) {
        m_parts.rx.reset();
    }
    if (out.startClock) {
        m_parts.clock.start();
    }
    if (out.progress) {
        showProgress(machine.bytes(), true);
    }
    if (out.retry) {
        showRetry(*out.retry, machine.bytes());
    }
    if (out.finish) {
        end(*out.finish);
        return;
    }
    // Loading must come before sending, since it builds the bytes that sendBlock releases. On
    // false, fail has already ended the transfer.
    if (out.loadBlock && !loadBlock(file, machine)) {
        return;
    }
    if (out.sendBlock) {
        // The block already lies at index 0, so setting the count is enough to send it. A repeat
        // works the same way without reading the file again, which relies on reset leaving the
        // data in place.
        m_parts.tx.reset();
        m_parts.tx.setCount(static_cast<uint16_t>(m_blockLength));
    }
    if (out.sendEot) {
        m_parts.tx.reset();
        m_parts.tx.put(XmodemByte::Eot);
    }
}

// Reads the next piece of the file directly into the data part of the block, then lets buildBlock
// complete it around that.
bool Xmodem::loadBlock(pc::FileHandle file, XmodemSender& machine) {
    // The block is built where the pump takes it from: index 0 of the
    // transmit queue's data.
    m_parts.tx.reset();
    const auto area = m_parts.tx.data();
    const uint16_t size = machine.blockSize();
    const auto data = area.subspan(BlockField::Data, size);
    const auto read = m_parts.dos.read(file, data);
    if (!read.ok()) {
        // A file that cannot be read to its end must not end as if it had.
        fail(false);
        return false;
    }
    const uint16_t count = *read;
    // A short read is filled up with Pad: 100 bytes in a block of 128 get 28. With a count of 0 no
    // block is built, and the machine learns from the 0 that the file has ended.
    if (count != 0) {
        std::fill(data.begin() + count, data.end(), XmodemByte::Pad);
        m_blockLength = buildBlock(area, machine.blockNumber(), data, machine.check());
    }
    SendOutput next;
    machine.loaded(count, next);
    // The machine's answer to the load is carried out here, inside the applySend that asked for
    // the load; that outer call then goes on with its own sendBlock and sendEot.
    applySend(next, file, machine);
    return true;
}

}  // namespace transfer
