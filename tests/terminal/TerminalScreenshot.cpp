// Renders the main screen with a colourful ANSI page in the terminal, the
// line settings, the online time and the host badge, through the real
// terminal into VGA planes, and writes it as a PNG.
// Usage: terminal_screenshot <out.png>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "pc/Clock.h"
#include "pc/Cpu.h"
#include "pc/Keyboard.h"
#include "pc/Mouse.h"
#include "pc/PortBus.h"
#include "pc/ScreenCapture.h"
#include "pc/Vga.h"
#include "pc/serial/Uart.h"
#include "serial/SerialPort.h"
#include "terminal/Terminal.h"
#include "ui/Display.h"
#include "ui/Font.h"
#include "ui/HandsetIndicator.h"
#include "ui/MainFrame.h"
#include "ui/Pointer.h"
#include "ui/ToolkitPlatform.h"

namespace {

// Assembles a virtual PC by hand, feeds one ANSI page through the terminal and saves what the VGA
// planes then hold. Control runs straight through main: devices first, then video mode and font,
// then the frame, then the page bytes, and last the rendered image. BarePlatform lends the pointer
// the same VGA, port bus and clock that the terminal side uses, while Parts is the frame's way
// back to the terminal and the serial port. Both keep references to objects they don't own, so
// main declares those objects first and they outlive their users.
constexpr uint16_t Com1 = 0x3F8;

// No input ever arrives from this platform: polling finds no key, and reading returns an empty
// entry at once instead of waiting.
class BarePlatform final : public ui::ToolkitPlatform {
public:
    BarePlatform(pc::Vga& vga, pc::PortBus& ports, pc::Clock& clock)
        : m_vga(vga), m_ports(ports), m_clock(clock) {}
    pc::Vga& vga() override { return m_vga; }
    pc::Keyboard& keyboard() override { return m_keyboard; }
    pc::Mouse& mouse() override { return m_mouse; }
    pc::PortBus& ports() override { return m_ports; }
    const pc::Clock& clock() override { return m_clock; }
    std::optional<pc::KeyEntry> pollKey() override { return std::nullopt; }
    pc::KeyEntry readKey() override { return {}; }
    // Sleeping moves the shared clock forward, so a wait costs no real time.
    void sleepFor(pc::Clock::Duration duration) override { m_clock.advance(duration); }

private:
    pc::Vga& m_vga;
    pc::PortBus& m_ports;
    pc::Clock& m_clock;
    pc::Keyboard m_keyboard;
    pc::Mouse m_mouse{false};
};

class Parts final : public ui::FrameParts {
public:
    Parts(terminal::Terminal& terminal, serial::SerialPort& port)
        : m_terminal(terminal), m_port(port) {}
    void drawSerialStatus() override { m_terminal.showLineSettings(m_port.lineSettings()); }
    bool hostBadgeOn() const override { return m_terminal.badgeShown(); }

private:
    terminal::Terminal& m_terminal;
    serial::SerialPort& m_port;
};

// A BBS main menu, as such boards send it.
std::string welcomePage() {
    std::string s = "\x1b[0m\x1b[2J";
    s += "\x1b[1;34m\xc9";
    // With the two corners this edge is 78 columns wide, two short of the 80 that 640 pixels give
    // at 8 pixels a cell.
    for (int i = 0; i < 76; ++i) s += '\xcd';
    s += "\xbb\r\n";
    s += "\x1b[1;34m\xba\x1b[0;44m   \x1b[1;33mT H E   K A V R O   E X C H A N G E\x1b[0;44m   "
         "\x1b[1;37mnode 2 of 4   \x1b[36msince 1991          \x1b[0m\x1b[1;34m\xba\r\n";
    s += "\xc8";
    for (int i = 0; i < 76; ++i) s += '\xcd';
    s += "\xbc\r\n\r\n";
    s += "\x1b[0;32m  Welcome back, \x1b[1;32mSYSOP\x1b[0;32m. You are caller "
         "\x1b[1;37m#48,213\x1b[0;32m.\r\n\r\n";
    const char* items[][3] = {
        {"M", "Message Areas", "32 new"},       {"F", "File Library", "1,204 files"},
        {"D", "Door Games", "LORD, TradeWars"}, {"C", "Chat with Sysop", "paging..."},
        {"B", "Bulletins", "3 unread"},         {"Z", "ZMODEM Batch", "ready"},
    };
    for (const auto& item : items) {
        // The leading std::string makes each + a string append; two bare char pointers can't be
        // added.
        s += std::string("\x1b[1;36m   [\x1b[1;33m") + item[0] + "\x1b[1;36m] \x1b[0;37m" + item[1];
        // Returning to the left edge and moving 34 columns right lines up the dots whatever the
        // length of the name. "   [M] Message Areas" ends after 20 columns, and its dots still
        // start at offset 34.
        s += std::string("\r\x1b[34C\x1b[1;30m\xfa\xfa\xfa \x1b[0;35m") + item[2] + "\r\n";
    }
    s += "\r\n";
    const char* bar = "\x1b[41m \x1b[42m \x1b[43m \x1b[44m \x1b[45m \x1b[46m \x1b[47m \x1b[40m";
    s += "   ";
    // Each bar is eight coloured blanks, so nine of them after the three spaces fill 75 columns.
    for (int i = 0; i < 9; ++i) s += bar;
    s += "\x1b[0m\r\n\r\n";
    s += "\x1b[1;31m\xdb\xdb\x1b[0;31m\xb2\xb1\xb0 \x1b[1;37mLast callers: \x1b[0;36mNightOwl, "
         "\x1b[1;35mPixelPusher, "
         "\x1b[0;33mmodemgrrl, \x1b[1;32mZ80Zeal\r\n\r\n";
    s += "\x1b[0;37m   Time left: \x1b[1;37m58 min\x1b[0;37m    Ratio: \x1b[1;32m1:4\x1b[0;37m    "
         "Mail: \x1b[5;1;33mYES\x1b[0m\r\n\r\n";
    s += "\x1b[1;34m\xda\xc4\xc4\x1b[1;37m Main \x1b[1;34m\xc4\xc4\xbf\r\n\xc0";
    // The ten dashes match the line above: 2 dashes, the 6 characters of " Main " and 2 more
    // dashes between the corners.
    for (int i = 0; i < 10; ++i) s += '\xc4';
    s += "\xd9 \x1b[0;36mCommand \x1b[1;36m(?=Help)\x1b[0;36m: \x1b[1;37m";
    s += "\x1b[25s";
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <out.png>\n", argv[0]);
        return 2;
    }
    auto vga = std::make_unique<pc::Vga>();
    ui::Display display(*vga);
    pc::Clock clock{pc::Clock::Mode::Virtual};
    pc::PortBus ports;
    pc::Cpu cpu;
    pc::serial::Uart uart(pc::serial::Uart::Options{Com1, 4, pc::serial::UartKind::Ns16550A, false},
                          cpu.pic());
    // The UART answers at 0x3F8 to 0x3FF, and it must be on the bus before the writes below can
    // reach it.
    ports.attach(Com1, 8, uart);
    // 115200 bit/s, 8 data bits, no parity, 1 stop bit.
    ports.out8(Com1 + 3, 0x80);
    // While bit 7 of the line control register is set, offsets 0 and 1 hold the low and high
    // divisor bytes; a divisor of 1 gives the full 115200.
    ports.out8(Com1 + 0, 1);
    ports.out8(Com1 + 1, 0);
    // This also clears bit 7, which turns offset 0 back into the data register.
    ports.out8(Com1 + 3, 0x03);
    serial::FlowControl flow(ports);
    flow.setPortAddress(Com1);
    serial::RxQueue rx(flow, cpu);
    serial::TxQueue tx(flow);
    serial::SerialPort port(cpu, ports, flow, rx, tx);

    ui::HandsetIndicator handset;
    terminal::Terminal terminal(display, clock, handset);
    BarePlatform platform(*vga, ports, clock);
    ui::Pointer pointer(platform);
    Parts parts(terminal, port);
    ui::MainFrame frame(display, pointer, handset, parts);

    vga->setMode(pc::VideoMode::Graphics640x480);
    display.setFont(ui::ownFont());
    frame.drawMainFrame();

    clock.setWallTime(pc::DosDate{2026, 12, 22, 2}, pc::DosTime{21, 4, 0, 0});
    // From 20:31 to the clock's 21:04 makes 33 minutes online, the same on every run because the
    // clock is virtual.
    terminal.onlineState() =
        terminal::OnlineState{true, terminal::secondsSinceMidnight({20, 31, 0, 0})};
    terminal.showConnect();
    const std::string page = welcomePage();
    for (char c : page) terminal.feed(static_cast<uint8_t>(c));
    terminal.flushDrawing();
    terminal.restartBlink();
    terminal.blinkStep();

    pc::IndexedFrame image{};
    vga->render(image, false);
    // The UART is destroyed before the bus, being declared later, so it is taken off here, ahead
    // of both returns.
    ports.detach(uart);
    if (!pc::savePng(image, argv[1])) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
