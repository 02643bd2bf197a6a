#pragma once
// A COM port's line lent to a child program: the child holds one end of a
// socket pair as its standard input and output; a relay thread moves bytes
// between the other end and the UART's line side (LineBorrower), so the
// child reads what the far end sends and what it writes goes on the line.
// The attachment (modem cable, host tty) keeps doing its own framing.
//
// With cable framing the child is a program of the virtual PC whose own
// UART is attached to the socket through the cable protocol (Cable.h): the
// relay is then the DCE end of that cable, passing line bytes as Data
// frames and the far end's lines as Lines frames, and taking the child's
// Data frames for the line (its Lines and Settings frames stay with it: the
// parent's port keeps its own settings and DTR). Such a loan can be taken
// back and lent again while the child runs; while it is not lent, what the
// child sends is dropped.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pc/serial/CableCodec.h"
#include "pc/serial/LineBorrower.h"

namespace pc::serial {

class Uart;

enum class LoanFraming : uint8_t { Raw, Cable };

class LineLoan final : public LineBorrower {
public:
    // Lends the UART's line (at once, unless lendNow is false). socket is
    // the parent's end; the loan owns it. Null when the relay cannot be set up.
    [[nodiscard]] static std::unique_ptr<LineLoan> create(Uart& uart, int socket,
                                                          LoanFraming framing = LoanFraming::Raw,
                                                          bool lendNow = true);
    // Gives the line back (whatever the child did) and stops the relay.
    ~LineLoan() override;
    LineLoan(const LineLoan&) = delete;
    LineLoan& operator=(const LineLoan&) = delete;

    // The child has ended: passes on what it still wrote. True when all of
    // it is on its way to the line (taken by the UART's I/O thread).
    bool drainedToLine();

    // Lends the line again, or takes it back, while the relay keeps running.
    // Taking it back first passes on what the child already sent (up to
    // `settle`), so its last bytes before giving the line up are not lost.
    void lend(bool on, std::chrono::milliseconds settle = std::chrono::milliseconds(0));
    bool lent() const;

    // LineBorrower, on the port's I/O thread.
    size_t roomFromLine() const override;
    void fromLine(std::span<const uint8_t> bytes) override;
    size_t toLine(std::span<uint8_t> out) override;
    void linesFromLine(uint8_t dceLines) override;

    // Each way: several milliseconds of a flood, so the line keeps moving
    // while one of its threads waits for a CPU on a loaded machine.
    static constexpr size_t BufferBytes = 1024 * 1024;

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

    LineLoan(Uart& uart, int socket, int wakeFd, LoanFraming framing, bool lendNow);
    void run();
    void wakeRelay();
    bool readFromChild();
    bool writeToChild();
    std::span<const uint8_t> nextForChildLocked();
    // Cable framing: decodes what the child sent; encodes what goes to it.
    void takeFramesLocked(std::span<const uint8_t> bytes);
    void encodeForChildLocked();

    Uart& m_uart;
    int m_socket;
    int m_wakeFd;
    const LoanFraming m_framing;
    bool m_lent = false;  // under m_mutex
    // Counts the times the line was taken back and the rings emptied.
    uint64_t m_resets = 0;
    cable::FrameDecoder m_decoder;
    std::vector<uint8_t> m_frameIn;
    std::vector<uint8_t> m_frameOut;
    size_t m_frameOutAt = 0;
    uint8_t m_dceLines = 0;
    bool m_linesPending = false;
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
