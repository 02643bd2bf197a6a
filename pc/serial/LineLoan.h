#pragma once
// A COM port's line lent to a child program: the child holds one end of a
// socket pair as its standard input and output; a relay thread moves bytes
// between the other end and the UART's line side (LineBorrower), so the
// child reads what the far end sends and what it writes goes on the line.
// The attachment (modem cable, host tty) keeps doing its own framing.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pc/serial/LineBorrower.h"

namespace pc::serial {

class Uart;

class LineLoan final : public LineBorrower {
public:
    // Lends the UART's line at once. socket is the parent's end; the loan
    // owns it. Null when the relay cannot be set up.
    [[nodiscard]] static std::unique_ptr<LineLoan> create(Uart& uart, int socket);
    // Gives the line back (whatever the child did) and stops the relay.
    ~LineLoan() override;
    LineLoan(const LineLoan&) = delete;
    LineLoan& operator=(const LineLoan&) = delete;

    // The child has ended: passes on what it still wrote. True when all of
    // it is on its way to the line (taken by the UART's I/O thread).
    bool drainedToLine();

    // LineBorrower, on the port's I/O thread.
    size_t roomFromLine() const override;
    void fromLine(std::span<const uint8_t> bytes) override;
    size_t toLine(std::span<uint8_t> out) override;

    static constexpr size_t BufferBytes = 64 * 1024;

private:
    struct Ring {
        std::vector<uint8_t> bytes = std::vector<uint8_t>(BufferBytes);
        size_t head = 0, count = 0;
        size_t room() const { return bytes.size() - count; }
        size_t push(std::span<const uint8_t> in);
        size_t pop(std::span<uint8_t> out);
        // The longest run that can be filled or emptied in one call.
        std::span<uint8_t> freeRun();
        std::span<const uint8_t> usedRun() const;
    };

    LineLoan(Uart& uart, int socket, int wakeFd);
    void run();
    void wakeRelay();
    bool readFromChild();
    bool writeToChild();

    Uart& m_uart;
    int m_socket;
    int m_wakeFd;
    mutable std::mutex m_mutex;
    Ring m_fromLine;  // far end -> child
    Ring m_toLine;    // child -> far end
    bool m_childClosed = false;
    // The line side found no room and waits to be woken.
    mutable bool m_lineWaiting = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace pc::serial
