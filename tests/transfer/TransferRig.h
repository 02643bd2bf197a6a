#pragma once
// The in-terminal transfers over real parts: a 16550 at 3F8h whose cable
// goes to a CablePeer, the program's queues and interrupt handler, DOS on a
// temporary drive C:, the status panel on a real VGA, and a platform on the
// host clock. A peer thread carries the cable's bytes to and from a child
// program (lrzsz's sx or rx) on pipes, through an optional fault filter.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/ActiveSettings.h"
#include "config/ConfigRecord.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"
#include "pc/serial/CableLine.h"
#include "pc/serial/CablePeer.h"
#include "pc/serial/ComPort.h"
#include "serial/SerialPort.h"
#include "transfer/Xmodem.h"
#include "ui/Display.h"
#include "ui/ToolkitPlatform.h"

namespace transfer::test {

// Real time; key polls sleep a little so the loops do not spin.
class HostPlatform final : public ui::ToolkitPlatform {
public:
    HostPlatform() { m_vga.setMode(pc::VideoMode::Graphics640x480); }
    pc::Vga& vga() override { return m_vga; }
    pc::Keyboard& keyboard() override { return m_keyboard; }
    pc::Mouse& mouse() override { return m_mouse; }
    pc::PortBus& ports() override { return m_ports; }
    const pc::Clock& clock() override { return m_clock; }
    std::optional<pc::KeyEntry> pollKey() override;
    pc::KeyEntry readKey() override;
    void sleepFor(pc::Clock::Duration duration) override;

    std::atomic<bool> pressEscape{false};
    // Asked at every key poll, on the program's thread: true presses Escape.
    std::function<bool()> escapeWhen;

private:
    pc::Clock m_clock{pc::Clock::Mode::Host};
    pc::Vga m_vga;
    pc::Keyboard m_keyboard;
    pc::Mouse m_mouse;
    pc::PortBus m_ports;
};

class Signals final : public TransferSignals {
public:
    void alert() override { ++alerts; }
    void showBadFilename() override { ++badFilenames; }
    void updateOnlineTime() override {}
    void delay(uint32_t) override {}
    int alerts = 0;
    int badFilenames = 0;
};

// A program with its standard input and output on non-blocking pipes.
class PipedChild {
public:
    PipedChild(const std::filesystem::path& directory, const std::vector<std::string>& argv);
    ~PipedChild();
    int in() const { return m_in; }
    int out() const { return m_out; }
    void closeInput();
    // The exit status once it has ended within the timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout);

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::optional<int> m_status;
};

// Bytes on their way between the cable and the child. A filter sees every
// byte with its position in that direction's stream and returns the bytes
// to pass on (none to drop it).
using Filter = std::function<std::vector<uint8_t>(uint8_t byte, size_t position)>;

struct TransferRig {
    explicit TransferRig(bool paced = false, uint8_t rateOption = 9);
    ~TransferRig();

    // Starts the child and the thread that carries bytes for it.
    void startPeer(const std::vector<std::string>& argv, Filter toChild = {},
                   Filter fromChild = {});
    // Waits for the child to end; its exit status.
    std::optional<int> peerExit(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // True once the port sees the lines.
    bool carrier(bool on);
    // The panel's Error row as a person reads it.
    std::string errorRow();
    std::string rowText(int y, int col, int length);
    std::string read(const std::string& name) const;
    void write(const std::string& name, const std::string& bytes) const;
    std::string peerReceived() const;

    HostPlatform platform;
    pc::Cpu cpu;
    std::unique_ptr<pc::serial::CablePeer> peer;
    std::unique_ptr<pc::serial::ComPort> com1;
    serial::FlowControl lines{platform.ports()};
    serial::RxQueue rx{lines, cpu};
    serial::TxQueue tx{lines};
    serial::SerialPort port{cpu, platform.ports(), lines, rx, tx};
    config::ConfigRecord record;
    config::ActiveSettings active;
    std::filesystem::path driveC;
    std::filesystem::path peerDir;
    std::unique_ptr<pc::Dos> dos;
    ui::Display display{platform.vga()};
    StatusPanel panel{display};
    TransferClock clock{platform.clock()};
    Signals signals;
    Xmodem xmodem;

private:
    void carry(Filter toChild, Filter fromChild);
    std::unique_ptr<PipedChild> m_child;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

std::string patterned(size_t size, uint32_t seed = 1);

}  // namespace transfer::test
