#pragma once
// The parent's end of the channel to a child that may be a program of the
// virtual PC (ChannelWire.h). Every child started from a DOS path is
// offered one; a child that links pc/ answers with its memory (attached()),
// any other program never reads it.
//
// While the child runs, serve() answers its requests on the program's
// thread, synchronously: INT 10h through this machine's vector and far
// calls through its registered routines, with Machine::callerMemory giving
// the child's conventional memory (a memfd both map). The COM port in use
// is lent to the child (cable framing, LineLoan) from the moment it asks
// (it installed a handler for the port's IRQ) until it gives it back or
// ends, however it ends.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>

#include "pc/Keyboard.h"
#include "pc/exec/ChannelWire.h"
#include "pc/exec/HostProcess.h"

namespace pc {
class Machine;
namespace serial {
class Uart;
class LineLoan;
}  // namespace serial
}  // namespace pc

namespace pc::exec {

class VirtualPcChild {
public:
    // The channel for a child about to start; `line` is the port in use (or
    // null). Null when the sockets cannot be made.
    [[nodiscard]] static std::unique_ptr<VirtualPcChild> create(Machine& machine,
                                                                serial::Uart* line);
    ~VirtualPcChild();
    VirtualPcChild(const VirtualPcChild&) = delete;
    VirtualPcChild& operator=(const VirtualPcChild&) = delete;

    // The descriptor the child gets as channel::ChildDescriptor.
    int childEnd() const { return m_childEnd.get(); }
    // The child has been started: sends it the parent's state and closes
    // the child's ends here.
    void started();

    // Answers what the child asked; true when something came.
    bool serve();
    // The child said it is a program of the virtual PC.
    bool attached() const { return !m_memory.empty(); }
    // The child's end has closed (it ended, or it never was one).
    bool closed() const { return m_closed; }
    // A key typed in the parent's window, for the child's keyboard.
    void sendKey(KeyEntry key);
    // After the child ended: true once what it sent is on its way to the line.
    bool lineDrained();

private:
    VirtualPcChild(Machine& machine, serial::Uart* line, Fd parentEnd, Fd childEnd, Fd lineParent,
                   Fd lineChild);
    void answer(const channel::Message& message);
    void reply(bool served, const Registers& regs);
    void watch();

    Machine& m_machine;
    serial::Uart* m_line;
    Fd m_channel;
    Fd m_childEnd;
    Fd m_lineParent;
    Fd m_lineChild;
    std::unique_ptr<serial::LineLoan> m_loan;
    std::span<uint8_t> m_memory;
    void* m_mapped = nullptr;
    bool m_closed = false;

    // Wakes the machine's idle wait when the child asks something, so a
    // request is answered at once rather than at the loop's next pass.
    int m_rearmFd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_watcher;
};

}  // namespace pc::exec
