#include "pc/serial/ComPort.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pc::serial {

namespace {
constexpr unsigned long TimerSlackNanoseconds = 5000;
// While an unpaced sender streams, how long its bytes gather before the
// next pass takes them: large blocks for the line, and no wake-up for every
// few bytes the program writes. A burst's first byte still goes at once.
constexpr std::chrono::microseconds StreamGather{100};
}  // namespace

ComPort::ComPort(const Uart::Options& options, Pic& pic, std::unique_ptr<LineAttachment> attachment)
    : m_uart(options, pic), m_attachment(std::move(attachment)) {
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // The steady clock's time points are CLOCK_MONOTONIC's.
    m_batchTimerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    m_uart.setWakeHook([this] { wake(); });
    m_uart.setBatchTimer([this](std::optional<Uart::TimePoint> due) { armBatchTimer(due); });
    m_thread = std::thread([this] { run(); });
}

ComPort::~ComPort() {
    m_stop.store(true);
    wake();
    m_thread.join();
    m_uart.setWakeHook(nullptr);
    m_uart.setBatchTimer(nullptr);
    // The line is closed as it is: DTR and the other outputs are not dropped
    // on the way out, as a UART keeps its registers when a program ends.
    m_attachment.reset();
    ::close(m_wakeFd);
    ::close(m_batchTimerFd);
}

// Under the UART's lock, from whichever thread changed the batch's time.
void ComPort::armBatchTimer(std::optional<Uart::TimePoint> due) {
    itimerspec setting{};
    if (due) {
        // A zero time would stop the timer; a time already past fires at once.
        const auto ns = std::max<int64_t>(
            1,
            std::chrono::duration_cast<std::chrono::nanoseconds>(due->time_since_epoch()).count());
        setting.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        setting.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    (void)::timerfd_settime(m_batchTimerFd, TFD_TIMER_ABSTIME, &setting, nullptr);
}

void ComPort::attachOnFirstUse(Connect connect) {
    reattachWhenLost(std::move(connect));
    m_uart.setFirstAccessHook([this] { connectNow(); });
}

void ComPort::reattachWhenLost(Connect connect) {
    std::lock_guard lock(m_pendingMutex);
    m_connect = std::move(connect);
}

void ComPort::connectNow() {
    Connect connect;
    {
        std::lock_guard lock(m_pendingMutex);
        connect = m_connect;
    }
    auto line = connect ? connect() : nullptr;
    if (!line) {
        return;
    }
    line->awaitInputs(m_uart);
    {
        std::lock_guard lock(m_pendingMutex);
        m_pendingAttachment = std::move(line);
    }
    m_attachmentPending.store(true);
    wake();
}

bool ComPort::lineLost() {
    // The inputs are already down (the line dropped them on closing).
    std::lock_guard lock(m_pendingMutex);
    if (m_connect) {
        m_uart.setNextWriteHook([this] { connectNow(); });
    }
    return false;
}

void ComPort::attachTo(PortBus& bus) {
    bus.attach(m_uart.base(), uart::RegisterCount, m_uart);
}

void ComPort::setArrivalHook(std::function<void()> hook) {
    // Set before bytes flow; the I/O thread reads it without a lock.
    m_arrivalHook = std::move(hook);
}

bool ComPort::outputSent() const {
    // In this order: output the I/O thread took before the UART went idle
    // is still marked as being written.
    return m_uart.transmitIdle() && !m_writing.load();
}

void ComPort::wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

void ComPort::run() {
    using Clock = std::chrono::steady_clock;
    // Character times at 115200 bit/s are 87 us: wake close to the deadline.
    ::prctl(PR_SET_TIMERSLACK, TimerSlackNanoseconds);
    bool lineOpen = m_attachment != nullptr;
    // The last pass took bytes for the line from an unpaced UART.
    bool streaming = false;
    while (!m_stop.load()) {
        m_uart.clearWakeRequest(streaming);
        const uint64_t takenBefore = m_uart.lineTakenCount();
        if (m_attachmentPending.exchange(false)) {
            std::lock_guard lock(m_pendingMutex);
            m_attachment = std::move(m_pendingAttachment);
            lineOpen = m_attachment != nullptr;
        }
        m_writing.store(true);
        if (lineOpen && m_attachment->writeFrom(m_uart) == LineEvent::Closed) {
            lineOpen = lineLost();
        }
        // A paced line under load comes back in batches, on the batch timer
        // (Uart::service).
        const auto deadline = m_uart.service(Clock::now());
        // Pacing may have put bytes on the line just now.
        if (lineOpen && m_attachment->writeFrom(m_uart) == LineEvent::Closed) {
            lineOpen = lineLost();
        }
        m_writing.store(lineOpen && m_attachment->wantsWrite());
        const bool held = streaming;
        streaming = !m_uart.paced() && m_uart.lineTakenCount() != takenBefore;
        if (held && !streaming) {
            // The sender stopped: clear the held request and look once
            // more before sleeping, as a byte written meanwhile asked for
            // no wake-up.
            continue;
        }

        pollfd fds[3] = {{m_wakeFd, POLLIN, 0}, {m_batchTimerFd, POLLIN, 0}, {-1, 0, 0}};
        nfds_t count = 2;
        if (lineOpen) {
            short events = 0;
            if (m_uart.lineWantsInput()) {
                events |= POLLIN;
            }
            if (m_attachment->wantsWrite()) {
                events |= POLLOUT;
            }
            // With no room and nothing to write the line is left alone, so a
            // hang-up waiting to be read does not wake us over and over.
            fds[2] = {events != 0 ? m_attachment->fd() : -1, events, 0};
            count = 3;
        }
        std::optional<std::chrono::nanoseconds> wait;
        if (deadline) {
            wait = std::max(std::chrono::nanoseconds(0), *deadline - Clock::now());
        }
        if (lineOpen) {
            if (const auto interval = m_attachment->pollInterval()) {
                wait = wait ? std::min<std::chrono::nanoseconds>(*wait, *interval) : *interval;
            }
        }
        if (streaming) {
            wait = wait ? std::min<std::chrono::nanoseconds>(*wait, StreamGather) : StreamGather;
        }
        timespec timeout{};
        if (wait) {
            timeout.tv_sec = static_cast<time_t>(wait->count() / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(wait->count() % 1'000'000'000);
        }
        const int ready = ::ppoll(fds, count, wait ? &timeout : nullptr, nullptr);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t value = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &value, sizeof value);
        }
        if (fds[1].revents & POLLIN) {
            // The batch is released by the service at the top of the loop.
            uint64_t expirations = 0;
            [[maybe_unused]] const ssize_t n =
                ::read(m_batchTimerFd, &expirations, sizeof expirations);
        }
        bool arrived = false;
        if (lineOpen && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (m_attachment->readInto(m_uart) == LineEvent::Closed) {
                lineOpen = lineLost();
            }
            arrived = true;
        }
        // A tty's lines are read, not announced: a change the program may
        // be sleeping through wakes it as bytes do.
        if (lineOpen && m_attachment->pollInterval() && m_attachment->pollInputs(m_uart)) {
            arrived = true;
        }
        if (arrived && m_arrivalHook) {
            m_arrivalHook();
        }
    }
    // The lines the program set on its way out (DTR dropped without a call)
    // must still reach the far end; wait a little for a full socket.
    for (int i = 0; lineOpen && i < 50; ++i) {
        if (m_attachment->writeFrom(m_uart) == LineEvent::Closed || !m_attachment->wantsWrite()) {
            break;
        }
        pollfd out{m_attachment->fd(), POLLOUT, 0};
        (void)::poll(&out, 1, 10);
    }
}

}  // namespace pc::serial
