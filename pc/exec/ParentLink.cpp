/*
 * Connects this program to the parent that started it, over a seqpacket socket named in the
 * environment. fromEnvironment takes the socket and the parent's Hello; shareMemory offers the
 * parent a block of memory, and start launches the reader thread. From then on that thread alone
 * receives: it hands keys to a callback and replies to the thread waiting in request. The
 * interrupt, far call and line methods each encode one message, send it through request and decode
 * the answer, so start must come before them.
 */
#include "pc/exec/ParentLink.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>

namespace pc::exec {

namespace {

// A parent sends its Hello before the child runs; this only bounds a
// descriptor that is not a parent's channel after all.
constexpr int HelloWaitMs = 5000;

// getsockopt also fails for a closed descriptor or one that is no socket, so a stale number is
// turned down.
bool isSeqpacketSocket(int fd) {
    int type = 0;
    socklen_t size = sizeof type;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_SEQPACKET;
}

}  // namespace

std::unique_ptr<ParentLink> ParentLink::fromEnvironment() {
    const std::string name(channel::ChannelVariable);
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        return nullptr;
    }
    char* end = nullptr;
    // The whole value must be a number from 0 to 1024; "3x" leaves end at the x and is refused.
    // The variable is removed either way, so programs started from here do not inherit it.
    const long number = std::strtol(value, &end, 10);
    ::unsetenv(name.c_str());
    if (end == value || *end != '\0' || number < 0 || number > 1024 ||
        !isSeqpacketSocket(static_cast<int>(number))) {
        return nullptr;
    }
    // From here the descriptor is owned, and each early return closes it.
    Fd channelFd(static_cast<int>(number));
    ::fcntl(channelFd.get(), F_SETFD, FD_CLOEXEC);
    pollfd readable{channelFd.get(), POLLIN, 0};
    if (::poll(&readable, 1, HelloWaitMs) <= 0) {
        return nullptr;
    }
    channel::Message hello;
    if (channel::receiveMessage(channelFd.get(), false, hello) != channel::ReceiveResult::Message ||
        hello.type != channel::MessageType::Hello) {
        return nullptr;
    }
    auto state = channel::decodeHello(hello.payload);
    if (!state) {
        return nullptr;
    }
    // The parent going away ends this program as a hang-up would.
    ::prctl(PR_SET_PDEATHSIG, SIGHUP);
    return std::unique_ptr<ParentLink>(
        new ParentLink(std::move(channelFd), std::move(*state), std::move(hello.descriptor)));
}

ParentLink::ParentLink(Fd channelFd, channel::ParentState state, Fd lineSocket)
    : m_channel(std::move(channelFd)),
      m_state(std::move(state)),
      m_lineSocket(std::move(lineSocket)) {}

ParentLink::~ParentLink() {
    // The reader exists only after start. It is joined before the eventfd, the mapping and the
    // channel go, and no callback runs after that.
    if (m_reader.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_stopFd, &one, sizeof one);
        m_reader.join();
    }
    if (m_stopFd >= 0) {
        ::close(m_stopFd);
    }
    if (m_shared != nullptr) {
        ::munmap(m_shared, m_sharedBytes);
    }
}

std::span<uint8_t> ParentLink::shareMemory(uint32_t bytes) {
    // The descriptor closes on return, but the mapping keeps the memory alive until the destructor
    // unmaps it; the returned span is valid no longer than this object.
    Fd memory(::memfd_create("kavro-conventional", MFD_CLOEXEC));
    if (!memory || ::ftruncate(memory.get(), bytes) != 0) {
        return {};
    }
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, memory.get(), 0);
    if (mapped == MAP_FAILED) {
        return {};
    }
    m_shared = mapped;
    m_sharedBytes = bytes;
    channel::Writer attach(channel::MessageType::Attach);
    attach.u32(bytes);
    (void)channel::sendMessage(m_channel.get(), attach.bytes(), memory.get());
    return {static_cast<uint8_t*>(mapped), bytes};
}

void ParentLink::start(std::function<void(KeyEntry)> onKey, std::function<void()> onClosed) {
    m_onKey = std::move(onKey);
    m_onClosed = std::move(onClosed);
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    // Started last, as the thread uses the callbacks and the eventfd without a lock. Both
    // callbacks run on it, so onKey must not call request: the reply could then never be read.
    m_reader = std::thread([this] { readLoop(); });
}

void ParentLink::readLoop() {
    for (;;) {
        pollfd fds[2] = {{m_channel.get(), POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            break;
        }
        // A stop asked for by the destructor returns directly, without marking the link closed or
        // calling onClosed.
        if (fds[1].revents & POLLIN) {
            return;
        }
        // A poll interrupted by a signal ends up here with revents still 0, since the array is set
        // up anew each pass. A hang-up goes on to receiveMessage, whose Closed result ends the
        // loop.
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        channel::Message message;
        const channel::ReceiveResult result =
            channel::receiveMessage(m_channel.get(), false, message);
        if (result == channel::ReceiveResult::Nothing) {
            continue;
        }
        if (result == channel::ReceiveResult::Closed) {
            break;
        }
        if (message.type == channel::MessageType::Key) {
            channel::Reader in(message.payload);
            KeyEntry key;
            key.character = in.u8();
            key.scanCode = in.u8();
            if (in.ok() && m_onKey) {
                m_onKey(key);
            }
        } else if (message.type == channel::MessageType::Reply) {
            std::lock_guard lock(m_mutex);
            m_reply = std::move(message);
            m_replied.notify_all();
        }
    }
    {
        // Releases a request still waiting for its reply; the lock is dropped before onClosed
        // runs.
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_replied.notify_all();
    }
    if (m_onClosed) {
        m_onClosed();
    }
}

std::optional<channel::Message> ParentLink::request(const std::vector<uint8_t>& message) {
    // One exchange at a time, since replies carry nothing here that matches them to a request.
    std::lock_guard one(m_requestMutex);
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return std::nullopt;
        }
        // Cleared before sending: done afterwards, it could discard a reply that had already come
        // in.
        m_reply.reset();
    }
    if (!channel::sendMessage(m_channel.get(), message)) {
        return std::nullopt;
    }
    std::unique_lock lock(m_mutex);
    // The condition also covers a reply that arrived before the wait began. One stored just before
    // the channel closed is still returned.
    m_replied.wait(lock, [this] { return m_reply.has_value() || m_closed; });
    if (!m_reply) {
        return std::nullopt;
    }
    return std::exchange(m_reply, std::nullopt);
}

bool ParentLink::interrupt(uint8_t vector, Registers& regs) {
    channel::Writer out(channel::MessageType::Interrupt);
    out.u8(vector).registers(regs);
    const auto reply = request(out.bytes());
    if (!reply) {
        return false;
    }
    channel::Reader in(reply->payload);
    const bool served = in.u8() != 0;
    const Registers answered = in.registers();
    // The caller's registers change only when the answer decodes in full; without a reply they
    // stay as they were.
    if (in.ok()) {
        regs = answered;
    }
    return served;
}

bool ParentLink::farCall(FarPointer address) {
    channel::Writer out(channel::MessageType::FarCall);
    // Offset first, then segment: 1234h:0010h goes out as 0010h, 1234h.
    out.u16(address.offset).u16(address.segment);
    const auto reply = request(out.bytes());
    if (!reply) {
        return false;
    }
    channel::Reader in(reply->payload);
    return in.u8() != 0;
}

bool ParentLink::lendLine(bool take) {
    channel::Writer out(channel::MessageType::Line);
    out.u8(take ? 1 : 0);
    const auto reply = request(out.bytes());
    // No reply, an empty payload and a first byte of 0 all count as refusal.
    return reply && !reply->payload.empty() && reply->payload[0] != 0;
}

}  // namespace pc::exec
