#pragma once
// Joins the terminal emulation to the program core: the terminal's hooks
// (the cursor-position report, the running pause of the animations, the
// bell) and the toolkit's keep-alive come back to the main loop, and the
// line settings are drawn for the port in use.

#include <functional>

#include "config/ConfigRecord.h"
#include "core/BellLimit.h"
#include "terminal/Terminal.h"
#include "transfer/AutostartMatcher.h"
#include "ui/Sound.h"
#include "ui/TerminalKeepAlive.h"
#include "ui/TerminalLive.h"
#include "ui/ToolkitPlatform.h"

namespace serial {
class RxQueue;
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
// The ZMODEM autostart waits this long for the CR that ends the start line.
inline constexpr pc::Clock::Duration ZmodemLineWait = std::chrono::seconds(10);

// What a matched autostart starts.
struct AutostartActions {
    std::function<void(uint8_t selector)> externalDownload;  // protocol 1 or 2's download
    std::function<void()> zmodemDownload;                    // the download window with ZMODEM
};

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
    // The autostart: the queue the ZMODEM start line is read from and what a
    // match starts.
    void attachAutostart(serial::RxQueue& rx, AutostartActions actions) {
        m_rx = &rx;
        m_autostart = std::move(actions);
    }
    // The match strings from the record's Autostart Strings; with one set,
    // every received byte is watched.
    void buildMatchStrings(const config::ConfigRecord& record);
    // A transfer starts or ends: a match the bytes before it began is over.
    void resetAutostart();

    // The line settings of the port in use, in the status area.
    void showLineSettings();

    // terminal::TerminalHooks
    void logByte(uint8_t byte) override;
    void storeLine(terminal::ScreenLine line) override;
    void storeScreen(const terminal::TerminalScreen& screen) override;
    void beep(uint16_t tone, uint16_t duration) override {
        if (m_sound && m_bell.sounds(m_platform.clock().elapsed())) {
            m_sound->beep(tone, duration);
        }
    }
    uint16_t txQueueCount() override;
    void sendModemString(std::span<const uint8_t> bytes) override;
    bool terminalLive() override { return m_terminalLive.live(); }
    void setTerminalLive(bool live) override { m_terminalLive.set(live); }
    void runningPause() override;
    bool autostartMatching() override { return m_matcher.matching(); }
    terminal::AutostartAnswer autostartByte(uint8_t byte) override;

    // ui::TerminalKeepAlive
    void keepTerminalRunning() override;
    uint32_t quietTicks(uint32_t biosTicks) const override;

private:
    void updateWatching();
    void zmodemAutostart();

    terminal::Terminal& m_terminal;
    ui::ToolkitPlatform& m_platform;
    ui::TerminalLive& m_terminalLive;
    ui::Sound* m_sound = nullptr;
    BellLimit m_bell;
    const serial::TxQueue& m_tx;
    serial::SerialPort& m_port;  // asked for the line settings
    MainLoop* m_loop = nullptr;
    session::ScrollBack* m_scrollBack = nullptr;
    session::LogFile* m_log = nullptr;
    serial::RxQueue* m_rx = nullptr;
    AutostartActions m_autostart;
    transfer::AutostartMatcher m_matcher;
    bool m_logging = false;
    bool m_startingAutostart = false;  // the start line is being fed
};

}  // namespace core
