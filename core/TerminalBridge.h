#pragma once
// Joins the terminal emulation to the program core: the terminal's hooks
// (the cursor-position report, the running pause of the animations, the
// bell) and the toolkit's keep-alive come back to the main loop, and the
// line settings are drawn for the port in use.

#include "terminal/Terminal.h"
#include "ui/Sound.h"
#include "ui/TerminalKeepAlive.h"
#include "ui/TerminalLive.h"
#include "ui/ToolkitPlatform.h"

namespace serial {
class TxQueue;
class SerialPort;
}  // namespace serial

namespace session {
class LogFile;
class ScrollBack;
}  // namespace session

namespace core {

class MainLoop;

// The connect and disconnect animations hold their first pose this long.
inline constexpr pc::Clock::Duration AnimationPause = std::chrono::milliseconds(300);

class TerminalBridge final : public terminal::TerminalHooks, public ui::TerminalKeepAlive {
public:
    TerminalBridge(terminal::Terminal& terminal, ui::ToolkitPlatform& platform,
                   ui::TerminalLive& terminalLive, const serial::TxQueue& tx,
                   serial::SerialPort& port);
    void attach(MainLoop& loop) { m_loop = &loop; }
    // The speaker the terminal's bell sounds on; silent until set.
    void attachSound(ui::Sound& sound) { m_sound = &sound; }
    // Where the lines leaving the screen and the logged bytes go.
    void attachScrollBack(session::ScrollBack& scrollBack) { m_scrollBack = &scrollBack; }
    void attachLog(session::LogFile& log) { m_log = &log; }
    // The log wants every byte while it is open; the fast text path is
    // taken otherwise.
    void setLogging(bool on);

    // The line settings of the port in use, in the status area.
    void showLineSettings();

    // terminal::TerminalHooks
    void logByte(uint8_t byte) override;
    void storeLine(terminal::ScreenLine line) override;
    void storeScreen(const terminal::TerminalScreen& screen) override;
    void beep(uint16_t tone, uint16_t duration) override {
        if (m_sound) {
            m_sound->beep(tone, duration);
        }
    }
    uint16_t txQueueCount() override;
    void sendModemString(std::span<const uint8_t> bytes) override;
    bool terminalLive() override { return m_terminalLive.live(); }
    void setTerminalLive(bool live) override { m_terminalLive.set(live); }
    void runningPause() override;

    // ui::TerminalKeepAlive
    void keepTerminalRunning() override;

private:
    terminal::Terminal& m_terminal;
    ui::ToolkitPlatform& m_platform;
    ui::TerminalLive& m_terminalLive;
    ui::Sound* m_sound = nullptr;
    const serial::TxQueue& m_tx;
    serial::SerialPort& m_port;  // asked for the line settings
    MainLoop* m_loop = nullptr;
    session::ScrollBack* m_scrollBack = nullptr;
    session::LogFile* m_log = nullptr;
};

}  // namespace core
