#include "serial/ModemString.h"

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
        // Only a low CTS can keep the queue from draining; while CTS is up
        // the transmitter is merely busy with the line's own pace.
        if (sent || fed || c.lines.clearToSend()) {
            lastProgress = now;
        } else if (now - lastProgress > DrainGiveUp) {
            return false;
        } else {
            c.host.idle();
        }
    }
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
    const size_t n = ui::trimmedLength(field.data(), field.size());
    for (size_t i = 0; i < n; ++i) {
        const ModemStringStep step = decoder.next(field[i]);
        if (step.pause) {
            c.host.delay(TildePauseUnits);
        } else if (step.send) {
            c.tx.put(step.byte);
            if (c.host.localEchoOn()) {
                c.host.echo(step.byte);
            }
        }
        if (!drain(c)) {
            c.tx.reset();
            return;
        }
    }
}

void sendModemString(ModemStringContext& c, std::string_view field) {
    sendModemString(c, std::span(reinterpret_cast<const uint8_t*>(field.data()), field.size()));
}

}  // namespace serial
