/*
 * Runs the parent's side of a child's channel with two threads. The watcher thread only polls the
 * socket and wakes the machine; serve(), on its caller's thread, reads the messages and answers
 * them. The two take turns through an eventfd: after a wake the watcher waits until serve() has
 * written to it. The order of calls is create(), starting the child with childEnd(), started(),
 * then serve() again and again until closed().
 */
#include "pc/exec/VirtualPcChild.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "pc/Machine.h"
#include "pc/PlatformConfig.h"
#include "pc/serial/LineLoan.h"
#include "pc/serial/Uart.h"

namespace pc::exec {

namespace {

using namespace std::chrono_literals;

// How long the child's last bytes may take to reach the line when it gives
// the line back.
constexpr auto LineSettle = 2000ms;
// The child's ends are moved above the descriptors a spawn sets up.
constexpr int AboveStandard = 10;

// Takes a snapshot of what the child's devices start from; later changes in the parent are not in
// it. Without a line the port is left unset.
channel::ParentState parentState(Machine& machine, serial::Uart* line) {
    channel::ParentState state;
    state.date = machine.clock().date();
    state.time = machine.clock().time();
    state.keyFlags = machine.keyboard().flags();
    state.picMask = machine.cpu().pic().mask();
    state.currentDrive = machine.dos().currentDrive();
    for (const auto& [letter, path] : machine.config().drives) {
        channel::DriveState drive;
        drive.letter = letter;
        drive.hostPath = path.string();
        // A drive whose current directory cannot be had is still listed, with the directory left
        // at its default.
        if (const auto directory = machine.dos().currentDirectory(letter); directory.ok()) {
            drive.directory = *directory;
        }
        state.drives.push_back(std::move(drive));
    }
    if (line != nullptr) {
        channel::PortState port;
        port.options.base = line->base();
        port.options.irq = line->irq();
        port.options.kind = line->kind();
        port.options.paced = line->paced();
        port.uart = line->state();
        state.port = port;
    }
    return state;
}

// Duplicates the descriptor to the lowest free number from 10 up and closes the original even when
// that fails. The result then holds -1, which create() tests for before it builds the object.
Fd moveUp(int fd) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, AboveStandard);
    ::close(fd);
    return Fd(moved);
}

}  // namespace

std::unique_ptr<VirtualPcChild> VirtualPcChild::create(Machine& machine, serial::Uart* line) {
    int pair[2];
    // A sequenced-packet socket keeps message boundaries, so one receive yields one whole message,
    // and it still reports when the other end closes. The line's own pair below is a plain byte
    // stream.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return nullptr;
    }
    Fd parentEnd(pair[0]);
    Fd childEnd = moveUp(pair[1]);
    Fd lineParent, lineChild;
    if (line != nullptr) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            return nullptr;
        }
        lineParent = Fd(pair[0]);
        lineChild = Fd(pair[1]);
    }
    if (!childEnd) {
        return nullptr;
    }
    return std::unique_ptr<VirtualPcChild>(
        new VirtualPcChild(machine, line, std::move(parentEnd), std::move(childEnd),
                           std::move(lineParent), std::move(lineChild)));
}

VirtualPcChild::VirtualPcChild(Machine& machine, serial::Uart* line, Fd parentEnd, Fd childEnd,
                               Fd lineParent, Fd lineChild)
    : m_machine(machine),
      m_line(line),
      m_channel(std::move(parentEnd)),
      m_childEnd(std::move(childEnd)),
      m_lineParent(std::move(lineParent)),
      m_lineChild(std::move(lineChild)) {
    ::fcntl(m_channel.get(), F_SETFL, ::fcntl(m_channel.get(), F_GETFL) | O_NONBLOCK);
    // Non-blocking, so neither the write in serve() nor the watcher's read can hang on the
    // counter.
    m_rearmFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// The stop flag is set before the eventfd is written, so the watcher finds it set when it wakes,
// whichever of its two polls it was in. The descriptor is closed only after the join, since the
// watcher polls it until then. If started() never ran there is no thread to stop.
VirtualPcChild::~VirtualPcChild() {
    if (m_watcher.joinable()) {
        m_stop.store(true);
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_rearmFd, &one, sizeof one);
        m_watcher.join();
    }
    m_loan.reset();  // the line is the parent's again
    if (m_mapped != nullptr) {
        ::munmap(m_mapped, m_memory.size());
    }
    if (m_rearmFd >= 0) {
        ::close(m_rearmFd);
    }
}

void VirtualPcChild::started() {
    const channel::ParentState state = parentState(m_machine, m_line);
    (void)channel::sendMessage(m_channel.get(), channel::encodeHello(state), m_lineChild.get());
    // Our copies of the child's ends must go: while this process held one open, the channel would
    // never report a hang-up when the child ends.
    m_childEnd.reset();
    m_lineChild.reset();
    if (m_lineParent) {
        // Not lent until the child installs its handler for the port's IRQ.
        m_loan = serial::LineLoan::create(*m_line, m_lineParent.release(),
                                          serial::LoanFraming::Cable, false);
    }
    // Started last, once the loan and the descriptors are in place.
    m_watcher = std::thread([this] { watch(); });
}

void VirtualPcChild::watch() {
    while (!m_stop.load()) {
        pollfd channelReady{m_channel.get(), POLLIN, 0};
        pollfd rearmed{m_rearmFd, POLLIN, 0};
        pollfd both[2] = {channelReady, rearmed};
        if (::poll(both, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        // A serve() pass that ran while no request was waiting. Reading sets the counter back to
        // zero, so several such passes cost one turn of the loop.
        if (both[1].revents & POLLIN) {
            uint64_t value = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_rearmFd, &value, sizeof value);
            continue;
        }
        // An interrupted poll ends here with nothing set and is simply repeated.
        if (both[0].revents == 0) {
            continue;
        }
        // Comes before the hang-up test so that the child's end wakes the machine as well.
        m_machine.wake();
        if (both[0].revents & (POLLHUP | POLLERR)) {
            return;  // the child is gone; the loop finds out by itself
        }
        // Until serve() has taken what is there.
        if (::poll(&rearmed, 1, -1) < 0 && errno != EINTR) {
            return;
        }
        uint64_t value = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_rearmFd, &value, sizeof value);
    }
}

// Takes every message that is waiting, without blocking for more. Once the channel has closed,
// m_closed stays set and later calls skip the loop.
bool VirtualPcChild::serve() {
    bool served = false;
    while (!m_closed) {
        channel::Message message;
        const channel::ReceiveResult result =
            channel::receiveMessage(m_channel.get(), false, message);
        if (result == channel::ReceiveResult::Nothing) {
            break;
        }
        if (result == channel::ReceiveResult::Closed) {
            m_closed = true;
            if (m_loan) {
                m_loan->lend(false, LineSettle);  // a child that ended holds no line
            }
            break;
        }
        answer(message);
        served = true;
    }
    // Written on every call, even one that found nothing, because the watcher may be waiting for
    // it. It comes after the loop so that the watcher does not poll again while messages just seen
    // are still unread; one that arrives in between is found by its next poll.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_rearmFd, &one, sizeof one);
    return served;
}

void VirtualPcChild::answer(const channel::Message& message) {
    channel::Reader in(message.payload);
    switch (message.type) {
        case channel::MessageType::Attach: {
            const uint32_t bytes = in.u32();
            // Only the first successful Attach counts: replacing the span would lose the mapping
            // that the destructor has to undo. A length of 0 cannot be mapped.
            if (!in.ok() || !message.descriptor || !m_memory.empty() || bytes == 0) {
                return;
            }
            void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED,
                                  message.descriptor.get(), 0);
            // The mapping outlives the descriptor, which need not be kept. If mapping fails,
            // m_memory stays empty and attached() stays false.
            if (mapped != MAP_FAILED) {
                m_mapped = mapped;
                m_memory = {static_cast<uint8_t*>(mapped), bytes};
            }
            return;
        }
        case channel::MessageType::Interrupt: {
            const uint8_t vector = in.u8();
            Registers regs = in.registers();
            // Only the host service is offered to the child.
            bool served = false;
            // in.ok() is asked after both reads, so it covers the vector and the registers. Any
            // other vector is answered as not served, with the registers as they came.
            if (in.ok() && vector == 0x10) {
                // The child's memory is set for this one call only and cleared straight after, so
                // the parent's own calls do not see it.
                m_machine.setCallerMemory(m_memory);
                served = m_machine.cpu().softwareInterrupt(vector, regs);
                m_machine.setCallerMemory({});
            }
            reply(served, regs);
            return;
        }
        case channel::MessageType::FarCall: {
            FarPointer address;
            // The offset travels before the segment, the order a far pointer has in memory.
            address.offset = in.u16();
            address.segment = in.u16();
            bool served = false;
            if (in.ok()) {
                m_machine.setCallerMemory(m_memory);
                served = m_machine.cpu().farCall(address);
                m_machine.setCallerMemory({});
            }
            // A far call returns no registers; the blank set keeps the reply's layout the same for
            // every request.
            reply(served, Registers{});
            return;
        }
        case channel::MessageType::Line: {
            const bool take = in.u8() != 0;
            if (in.ok() && m_loan) {
                m_loan->lend(take, LineSettle);
            }
            // Sent after lend() has returned, so the child waits while the line changes hands.
            // Without a port there is no loan and the answer is "not served".
            reply(in.ok() && m_loan != nullptr, Registers{});
            return;
        }
        default:
            return;  // parent-bound messages only
    }
}

void VirtualPcChild::reply(bool served, const Registers& regs) {
    channel::Writer out(channel::MessageType::Reply);
    out.u8(served ? 1 : 0).registers(regs);
    (void)channel::sendMessage(m_channel.get(), out.bytes());
}

void VirtualPcChild::sendKey(KeyEntry key) {
    channel::Writer out(channel::MessageType::Key);
    out.u8(key.character).u8(key.scanCode);
    (void)channel::sendMessage(m_channel.get(), out.bytes());
}

// With no loan, or with the line already given back, there is nothing to wait for.
bool VirtualPcChild::lineDrained() {
    return !m_loan || !m_loan->lent() || m_loan->drainedToLine();
}

}  // namespace pc::exec
