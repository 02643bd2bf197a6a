#pragma once
// The program core's parts over real devices: a 16550 at 3F8h on the port
// bus with the 8259, its line through the cable protocol to a CablePeer the
// test drives as the modem, the terminal drawing into a real VGA, and the
// a platform with a virtual clock whose keys the test pushes.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/ActiveSettings.h"
#include "config/ConfigRecord.h"
#include "core/CommandHandlers.h"
#include "core/MainLoop.h"
#include "core/TerminalBridge.h"
#include "pc/Cpu.h"
#include "pc/serial/CableLine.h"
#include "pc/serial/CablePeer.h"
#include "pc/serial/ComPort.h"
#include "serial/SerialPort.h"
#include "terminal/Terminal.h"
#include "tests/support/Eventually.h"
#include "ui/Display.h"
#include "ui/HandsetIndicator.h"
#include "ui/ToolkitPlatform.h"

namespace core::test {

using namespace std::chrono_literals;
using kavro::test::eventually;

// The program's platform over real devices with a virtual clock. Keys are
// pushed into the BIOS buffer by the test; waits move the virtual clock and
// also give the port's I/O thread a little real time to move bytes.
class RigPlatform final : public ui::ToolkitPlatform {
public:
    RigPlatform() { m_vga.setMode(pc::VideoMode::Graphics640x480); }
    pc::Vga& vga() override { return m_vga; }
    pc::Keyboard& keyboard() override { return m_keyboard; }
    pc::Mouse& mouse() override { return m_mouse; }
    pc::PortBus& ports() override { return m_ports; }
    const pc::Clock& clock() override { return m_clock; }
    std::optional<pc::KeyEntry> pollKey() override {
        m_clock.advance(pollStep);
        m_mouse.deliverEvents();
        if (onPoll) {
            onPoll();
        }
        return m_keyboard.take();
    }
    pc::KeyEntry readKey() override {
        for (;;) {
            if (auto key = pollKey()) {
                return *key;
            }
            std::this_thread::sleep_for(100us);
        }
    }
    void sleepFor(pc::Clock::Duration duration) override {
        m_clock.advance(duration);
        std::this_thread::sleep_for(std::min<pc::Clock::Duration>(duration, 200us));
    }
    void quietFor(uint32_t seenTick, uint32_t ticks) override { quiets.push_back({seenTick, ticks}); }

    // What the loop said before each key poll that it may sleep.
    struct Quiet {
        uint32_t seenTick, ticks;
        bool operator==(const Quiet&) const = default;
    };
    std::vector<Quiet> quiets;

    void keys(std::string_view text) {
        for (char c : text) {
            key({static_cast<uint8_t>(c), 0x10});
        }
    }
    void key(pc::KeyEntry k) { EXPECT_TRUE(m_keyboard.push(k)); }

    // How far the clock moves at each key poll; and a call at each poll,
    // to watch the screen or bring input while a loop runs.
    pc::Clock::Duration pollStep = std::chrono::microseconds(100);
    std::function<void()> onPoll;
    pc::Clock& virtualClock() { return m_clock; }

private:
    pc::Clock m_clock{pc::Clock::Mode::Virtual};
    pc::Vga m_vga;
    pc::Keyboard m_keyboard;
    pc::Mouse m_mouse;
    pc::PortBus m_ports;
};

inline constexpr pc::KeyEntry Up{0x00, 0x48};
inline constexpr pc::KeyEntry Left{0x00, 0x4B};
inline constexpr pc::KeyEntry GreyRight{0xE0, 0x4D};

struct CoreRig {
    explicit CoreRig(bool paced = false) {
        ports().attach(0x20, 2, cpu.pic());
        int dteFd = -1;
        peer = pc::serial::CablePeer::createPair(dteFd);
        pc::serial::Uart::Options options;
        options.paced = paced;
        com1 = std::make_unique<pc::serial::ComPort>(
            options, cpu.pic(), std::make_unique<pc::serial::CableLine>(dteFd));
        com1->attachTo(ports());
        bridge.attach(loop);
        terminal.setHooks(bridge);
        active.copyFrom(record);
    }
    ~CoreRig() { port.removePort(); }

    pc::PortBus& ports() { return test.ports(); }
    void open() {
        port.installPort(config::portSetup(record, active));
        port.programLine(config::portSetup(record, active));
    }
    // The modem: CTS and DSR up, carrier as asked.
    void modemLines(bool carrier) {
        using namespace pc::cable;
        peer->setLines(static_cast<uint8_t>(DceLine::Cts | DceLine::Dsr | (carrier ? DceLine::Dcd : 0)));
        const bool arrived = eventually([&] { return port.clearToSend() && port.carrier() == carrier; });
        EXPECT_TRUE(arrived);
    }
    std::string received() const {
        const auto bytes = peer->received();
        return {bytes.begin(), bytes.end()};
    }
    // Runs main-loop passes until the condition holds (bounded).
    bool runUntil(const std::function<bool()>& condition, int maxPasses = 200000) {
        for (int i = 0; i < maxPasses; ++i) {
            if (condition()) {
                return true;
            }
            loop.runPass();
            if (i % 64 == 0) {
                std::this_thread::sleep_for(50us);
            }
        }
        return condition();
    }
    // The characters of one terminal row, trailing NULs dropped.
    std::string row(int r) const {
        std::string s;
        for (int c = 0; c < 80; ++c) {
            s += static_cast<char>(terminal.screen().at(r, c).character);
        }
        return s.substr(0, s.find_last_not_of('\0') + 1);
    }

    RigPlatform test;
    RigPlatform& platform = test;
    pc::Cpu cpu;
    std::unique_ptr<pc::serial::CablePeer> peer;
    std::unique_ptr<pc::serial::ComPort> com1;
    ui::Display display{test.vga()};
    ui::HandsetIndicator handset;
    serial::FlowControl lines{ports()};
    serial::RxQueue rx{lines, cpu};
    serial::TxQueue tx{lines};
    serial::SerialPort port{cpu, ports(), lines, rx, tx};
    config::ConfigRecord record;
    config::ActiveSettings active;
    terminal::Terminal terminal{display, test.clock(), handset};
    ui::TerminalLive terminalLive;
    TerminalBridge bridge{terminal, platform, terminalLive, tx, port};
    CommandHandlers commands;
    PointerHooks pointer;
    MainLoop loop{
        {platform, rx, tx, lines, port, active, terminal, terminalLive, commands, pointer}};
};

}  // namespace core::test
