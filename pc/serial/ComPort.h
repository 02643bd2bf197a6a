#pragma once
// A COM port: the UART on the port bus plus what is attached to it, moved by
// one I/O thread that sleeps in poll() until the line, the program or a
// pacing deadline needs it (no spinning, however slow or fast the line).
// A paced line's batches are timed by a timer descriptor the I/O thread
// polls: the program's idle wait, which takes the batches while it lasts,
// stops and re-arms it without waking the thread.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "pc/PortBus.h"
#include "pc/serial/LineAttachment.h"
#include "pc/serial/Uart.h"

namespace pc::serial {

class ComPort {
public:
    // attachment may be null: nothing attached (CTS, DSR, DCD low, sent
    // bytes go nowhere).
    ComPort(const Uart::Options& options, Pic& pic, std::unique_ptr<LineAttachment> attachment);
    ~ComPort();
    ComPort(const ComPort&) = delete;
    ComPort& operator=(const ComPort&) = delete;

    Uart& uart() { return m_uart; }

    using Connect = std::function<std::unique_ptr<LineAttachment>()>;

    // Attaches the line on the program's first access to the UART, so a
    // port that is never used never starts its modem. connect may return
    // null: the port then stays unattached. Implies reattachWhenLost.
    void attachOnFirstUse(Connect connect);
    // When the line goes away (the modem process ended), its inputs drop
    // as for a modem switched off, and the program's next register write
    // attaches a new one through connect.
    void reattachWhenLost(Connect connect);

    // Claims the UART's eight ports.
    void attachTo(PortBus& bus);

    // Called from the I/O thread whenever bytes or lines arrived (the
    // machine's idle wait ends on it).
    void setArrivalHook(std::function<void()> hook);

    // Everything the program sent has been handed to the line's descriptor.
    bool outputSent() const;

private:
    void run();
    void wake();
    void armBatchTimer(std::optional<Uart::TimePoint> due);
    // On the program's thread: a new line from m_connect for the I/O thread.
    void connectNow();
    // On the I/O thread, once the line has closed; false (the line's state).
    bool lineLost();

    Uart m_uart;
    std::unique_ptr<LineAttachment> m_attachment;
    std::mutex m_pendingMutex;
    std::unique_ptr<LineAttachment> m_pendingAttachment;
    Connect m_connect;  // under m_pendingMutex
    std::atomic<bool> m_attachmentPending{false};
    std::atomic<bool> m_writing{false};  // output taken from the UART is not yet all written
    int m_wakeFd = -1;
    int m_batchTimerFd = -1;
    std::atomic<bool> m_stop{false};
    std::function<void()> m_arrivalHook;
    std::thread m_thread;
};

}  // namespace pc::serial
