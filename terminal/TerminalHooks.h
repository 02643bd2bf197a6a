#pragma once
// The terminal's calls into features built around it: the log file, the
// scroll-back, the bell, the autostart matcher, the cursor-position report
// and the connect animation's running pause. Every call does nothing until
// the program installs an implementation (Terminal::setHooks). A hook that
// draws over the terminal area calls Terminal::flushDrawing first, since
// output of the same feed may still be waiting to be drawn.

#include <array>
#include <cstdint>
#include <span>

#include "terminal/TerminalScreen.h"

namespace terminal {

enum class AutostartAnswer : uint8_t { HandedBack, Consumed };

class TerminalHooks {
public:
    virtual ~TerminalHooks() = default;

    // Whether logByte and the autostart calls want to see every byte. While
    // not, the terminal skips them and text takes its short way to the
    // screen; an implementation changes it as logging or matching starts
    // and stops.
    bool watchesBytes() const { return m_watchesBytes; }
    void setWatchesBytes(bool watching) { m_watchesBytes = watching; }

    // Text bytes that reach autostartByte even while the bytes are not
    // watched: the first characters of the Autostart Strings. The short way
    // for text stops at them, and only at them.
    void setTextStops(std::span<const uint8_t> bytes) {
        m_textStops.fill(false);
        for (uint8_t b : bytes) m_textStops[b] = true;
        m_anyTextStops = !bytes.empty();
    }
    bool stopsText(uint8_t byte) const { return m_textStops[byte]; }
    bool anyTextStops() const { return m_anyTextStops; }

    // First step of every feed: the byte goes to the log file when it is open.
    virtual void logByte(uint8_t /*byte*/) {}

    // Scroll-back: row 0 just before it scrolls off; the whole screen just
    // before a clear.
    virtual void storeLine(ScreenLine /*line*/) {}
    virtual void storeScreen(const TerminalScreen& /*screen*/) {}

    // The bell: a speaker tone (tone value, duration) of the toolkit.
    virtual void beep(uint16_t /*tone*/, uint16_t /*duration*/) {}

    // Autostart matcher: whether a match is in progress, and the offer of a
    // byte. A consumed byte has been shown by the matcher (Terminal::putChar).
    virtual bool autostartMatching() { return false; }
    virtual AutostartAnswer autostartByte(uint8_t /*byte*/) { return AutostartAnswer::HandedBack; }

    // Cursor-position report: the transmit queue's fill, the sender of
    // modem strings (which may echo into feed), and the terminalLive flag
    // that is cleared while the report goes out.
    virtual uint16_t txQueueCount() { return 0; }
    virtual void sendModemString(std::span<const uint8_t> /*bytes*/) {}
    virtual bool terminalLive() { return false; }
    virtual void setTerminalLive(bool /*live*/) {}

    // The pause of the connect and disconnect animations, during which the
    // terminal keeps running (received bytes fed, cursor blinking).
    virtual void runningPause() {}

private:
    bool m_watchesBytes = true;
    bool m_anyTextStops = false;
    std::array<bool, 256> m_textStops{};
};

}  // namespace terminal
