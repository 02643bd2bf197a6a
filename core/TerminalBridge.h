#pragma once
// Joins the terminal emulation to the program core both ways: the core's
// terminal output goes to terminal::Terminal, and the terminal's hooks (the
// cursor-position report, the running pause of the animations) and the
// toolkit's keep-alive come back to the main loop.

#include "core/TerminalOutput.h"
#include "terminal/Terminal.h"
#include "ui/Sound.h"
#include "ui/TerminalKeepAlive.h"
#include "ui/ToolkitPlatform.h"

namespace serial {
class TxQueue;
class FlowControl;
}  // namespace serial

namespace core {

class MainLoop;

// The connect and disconnect animations hold their first pose this long.
inline constexpr pc::Clock::Duration AnimationPause = std::chrono::milliseconds(300);

class TerminalBridge final : public TerminalOutput, public terminal::TerminalHooks, public ui::TerminalKeepAlive {
public:
    TerminalBridge(terminal::Terminal& terminal, ui::ToolkitPlatform& platform, const serial::TxQueue& tx,
                   const serial::FlowControl& lines);
    void attach(MainLoop& loop) { m_loop = &loop; }
    // The speaker the terminal's bell sounds on; silent until set.
    void attachSound(ui::Sound& sound) { m_sound = &sound; }

    // TerminalOutput
    void feed(uint8_t byte) override { m_terminal.feed(byte); }
    void hideCursor() override { m_terminal.hideCursor(); }
    void restartBlink() override { m_terminal.restartBlink(); }
    void blinkStep() override { m_terminal.blinkStep(); }
    void flushDrawing() override { m_terminal.flushDrawing(); }
    void showLineSettings() override;
    void showConnect(uint32_t startSeconds) override;
    void showDisconnect() override;

    // terminal::TerminalHooks
    void beep(uint16_t tone, uint16_t duration) override {
        if (m_sound) {
            m_sound->beep(tone, duration);
        }
    }
    uint16_t txQueueCount() override;
    void sendModemString(std::span<const uint8_t> bytes) override;
    bool terminalLive() override;
    void setTerminalLive(bool live) override;
    void runningPause() override;

    // ui::TerminalKeepAlive
    bool terminalLive() const override;
    void keepTerminalRunning() override;

private:
    terminal::Terminal& m_terminal;
    ui::ToolkitPlatform& m_platform;
    ui::Sound* m_sound = nullptr;
    const serial::TxQueue& m_tx;
    const serial::FlowControl& m_lines;
    MainLoop* m_loop = nullptr;
};

}  // namespace core
