/*
 * Carries out hang-up and answer mode by combining modem control changes, timed waits and
 * configured strings. Both commands flush terminal drawing first, send through one shared helper
 * and close the second-line menu last.
 */
#include "session/LineCommands.h"

#include "serial/DriverRegisters.h"
#include "session/TerminalMenuLine.h"

namespace session {

LineCommands::LineCommands(const SessionParts& parts, const LineCommandParts& line)
    : m_parts(parts), m_line(line) {}

void LineCommands::hangUp() {
    auto& p = m_parts;
    auto& tk = p.toolkit;
    p.terminal.flushDrawing();
    m_line.tx.reset();
    m_line.rx.reset();
    p.menus.drawSecondLineMenu(TerminalMenu);
    tk.chooser.markItem(TerminalMenuList, static_cast<uint16_t>(TerminalItem::Hangup));
    tk.pointer.showPointer();
    // Only DTR changes; RTS and OUT2 keep their state.
    p.lines.updateModemControl(0, serial::ModemControl::DataTerminalReady);
    // DTR stays low for this wait; the second wait passes with it raised again, before the hang-up
    // string goes out.
    m_line.delay.delay(DtrDropUnits);
    p.lines.updateModemControl(serial::ModemControl::DataTerminalReady, 0);
    m_line.delay.delay(DtrDropUnits);
    sendLive(p.config.field(config::Field::ModemHangup).first(LineStringLength));
    tk.pointer.hidePointer();
    p.menus.closeSecondLineMenu(TerminalMenu);
}

void LineCommands::answerMode() {
    auto& p = m_parts;
    p.terminal.flushDrawing();
    sendLive(p.config.field(config::Field::AutoAnswer).first(LineStringLength));
    p.menus.closeSecondLineMenu(TerminalMenu);
}

void LineCommands::sendLive(std::span<const uint8_t> field) {
    const ui::TerminalLiveScope live(m_parts.toolkit.terminalLive, true);
    // Without a sender nothing is transmitted, but hang-up still drops and raises DTR.
    if (m_line.sendModemString) {
        m_line.sendModemString(field);
    }
}

}  // namespace session
