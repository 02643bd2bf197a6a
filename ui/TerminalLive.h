#pragma once
// Whether the terminal keeps running behind whatever has the screen: while
// it is live, waits and modal loops feed received bytes to it and blink its
// cursor; a window that draws over the terminal area stops it for as long
// as it is open. The program owns one flag; everything else takes it by
// reference and changes it only through a TerminalLiveScope (start-up sets
// it once).

namespace ui {

class TerminalLive {
public:
    bool live() const { return m_live; }
    void set(bool live) { m_live = live; }

private:
    bool m_live = false;
};

// Sets the flag for the span of a window or a send and puts the earlier
// value back when it ends.
class TerminalLiveScope {
public:
    TerminalLiveScope(TerminalLive& flag, bool live) : m_flag(flag), m_wasLive(flag.live()) {
        m_flag.set(live);
    }
    ~TerminalLiveScope() { m_flag.set(m_wasLive); }
    TerminalLiveScope(const TerminalLiveScope&) = delete;
    TerminalLiveScope& operator=(const TerminalLiveScope&) = delete;

private:
    TerminalLive& m_flag;
    bool m_wasLive;
};

}  // namespace ui
