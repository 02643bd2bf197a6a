#pragma once
// The main loop: each pass advances the cursor blink and watches the carrier
// (both only while nothing received waits), looks at the menu bar, handles at
// most one key, sends at most one byte and feeds at most one received byte
// to the terminal. Also feedOneReceived, by which modal loops keep the
// terminal running while it is live.

#include <cstdint>
#include <functional>
#include <string_view>

#include "config/ActiveSettings.h"
#include "core/CommandHandlers.h"
#include "serial/ModemString.h"
#include "serial/RxQueue.h"
#include "serial/SerialPort.h"
#include "serial/TxQueue.h"
#include "terminal/Terminal.h"
#include "ui/TerminalLive.h"
#include "ui/ToolkitPlatform.h"

namespace core {

// How long start-up waits for the modem's status lines to arrive.
inline constexpr pc::Clock::Duration ModemStatusSettle = std::chrono::milliseconds(500);

// Shown in the terminal when the modem's DSR falls: the modem was switched
// off, or its process ended.
inline constexpr std::string_view ModemStoppedText = "\r\nModem stopped\r\n";

// While received bytes wait, the host is serviced once this many passes.
inline constexpr uint32_t BusyPassesPerService = 16;

// Room limit of typed characters and cursor keys.
inline constexpr uint16_t TypedRoomLimit = 1200;

struct PointerHooks {
    std::function<void()> show;
    std::function<void()> hide;
};

struct MainLoopParts {
    ui::ToolkitPlatform& platform;
    serial::RxQueue& rx;
    serial::TxQueue& tx;
    serial::FlowControl& lines;
    serial::SerialPort& port;
    const config::ActiveSettings& active;
    terminal::Terminal& terminal;
    const ui::TerminalLive& terminalLive;
    const CommandHandlers& commands;
    const PointerHooks& pointer;
    // Services the host without the idle sleep of a key poll; used while
    // data waits in the queues so a burst is not paced by idle sleeps.
    // Without it every pass polls the keyboard the ordinary way.
    std::function<void()> serviceHost = {};
};

class MainLoop final : public serial::ModemStringHost {
public:
    explicit MainLoop(const MainLoopParts& parts);

    // Runs passes until requestExit().
    void runMainLoop();
    void runPass();
    void requestExit() { m_exitRequested = true; }
    bool exitRequested() const { return m_exitRequested; }

    void handleKey();
    void watchCarrier();
    void feedOneReceived() override;

    bool receivedWaiting() const { return m_parts.rx.count() != 0; }
    // The carrier as the last watch saw it; the terminal keeps it for its
    // online time.
    bool online() const { return m_parts.terminal.onlineState().online; }
    uint8_t lastFlowCharacter() const { return m_lastFlowCharacter; }

    // Start-up's greeting: once the modem's status lines have come over the
    // line, the init string unless a carrier shows a call in progress.
    void greetModem(std::span<const uint8_t> initString);

    // The string sender bound to this program's queues and terminal.
    void sendModemString(std::span<const uint8_t> field);
    void sendModemString(std::string_view field);

    // ModemStringHost
    bool localEchoOn() const override;
    void echo(uint8_t byte) override;
    void delay(uint32_t units) override;
    void idle() override;

private:
    std::optional<pc::KeyEntry> nextKey();
    void sendCharacter(uint8_t character);
    void runCommand(pc::KeyEntry key);
    void watchModem(bool ready);

    MainLoopParts m_parts;
    serial::ModemStringContext m_modemString;
    uint8_t m_lastFlowCharacter = 0;
    std::optional<uint32_t> m_blinkTicks;  // the tick count this pass stepped the blink at
    bool m_exitRequested = false;
    bool m_keyHandled = false;    // this pass took a key
    uint32_t m_busyPasses = 0;    // passes that found work waiting
    bool m_modemReady = false;    // DSR as the last watch saw it
    bool m_modemStopped = false;  // DSR fell and has not come back
};

}  // namespace core
