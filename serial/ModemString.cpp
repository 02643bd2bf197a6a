#include "serial/ModemString.h"

#include <vector>

#include "serial/FlowControl.h"
#include "serial/RxQueue.h"
#include "serial/TxQueue.h"
#include "ui/TextUtil.h"

namespace serial {
namespace {

// Pumps until the queue is empty, keeping the terminal fed meanwhile.
// False when the queue would not drain.
bool drain(ModemStringContext& c) {
    auto lastProgress = c.clock.elapsed();
    for (;;) {
        const bool sent = c.tx.pump();
        bool fed = false;
        if (c.terminalLive.live() && c.rx.count() != 0) {
            c.host.feedOneReceived();
            fed = true;
        }
        if (c.terminalLive.live() && c.rx.count() != 0) {
            continue;
        }
        if (c.tx.count() == 0) {
            return true;
        }
        const auto now = c.clock.elapsed();
        if (sent || fed) {
            lastProgress = now;
            continue;
        }
        // Only a low CTS can keep the queue from draining; while CTS is up
        // the transmitter is merely busy with the line's own pace. Either
        // way the wait sleeps.
        if (c.lines.clearToSend()) {
            lastProgress = now;
        } else if (now - lastProgress > DrainGiveUp) {
            return false;
        }
        c.host.idle();
    }
}

// The bytes the rest of a field (from its character at) sends, pauses left out.
std::vector<uint8_t> restOf(std::span<const uint8_t> field, size_t at, ModemStringDecoder decoder) {
    std::vector<uint8_t> bytes;
    for (size_t i = at; i < field.size(); ++i) {
        const ModemStringStep step = decoder.next(field[i]);
        if (step.send) {
            bytes.push_back(step.byte);
        }
    }
    return bytes;
}

}  // namespace

ModemStringStep ModemStringDecoder::next(uint8_t character) {
    if (m_afterCaret) {
        m_afterCaret = false;
        return {static_cast<uint8_t>(character - 0x40), true, false};
    }
    if (character == '^') {
        m_afterCaret = true;
        return {};
    }
    if (character == '~') {
        return {0, false, true};
    }
    return {character, true, false};
}

void sendModemString(ModemStringContext& c, std::span<const uint8_t> field) {
    if (c.lines.portAddress() == 0 || !c.lines.clearToSend()) {
        return;
    }
    ModemStringDecoder decoder;
    const std::span<const uint8_t> text =
        field.first(ui::trimmedLength(field.data(), field.size()));
    // A string goes whole or not at all: a report or a cursor key cut short
    // would join whatever is sent next into one garbled sequence.
    if (c.tx.count() + restOf(text, 0, decoder).size() > TxQueue::Size) {
        return;
    }
    auto put = [&](uint8_t byte) {
        c.tx.put(byte);
        if (c.host.localEchoOn()) {
            c.host.echo(byte);
        }
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const ModemStringStep step = decoder.next(text[i]);
        if (step.pause) {
            c.host.delay(TildePauseUnits);
        } else if (step.send) {
            put(step.byte);
        }
        if (!drain(c)) {
            // The line is stalled: the rest waits in the queue behind what
            // is there, to go out when the line moves again.
            for (const uint8_t byte : restOf(text, i + 1, decoder)) {
                put(byte);
            }
            return;
        }
    }
}

void sendModemString(ModemStringContext& c, std::string_view field) {
    sendModemString(c, std::span(reinterpret_cast<const uint8_t*>(field.data()), field.size()));
}

}  // namespace serial
