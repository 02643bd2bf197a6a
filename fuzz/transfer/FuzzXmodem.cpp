// Arbitrary line bytes into the XMODEM receiver or sender, as a hostile
// remote would send them, with time passing as the input says. The queue
// and the file around the machine are modelled as the program keeps them:
// the receive queue emptied when the machine says, at most 2000 bytes held.
// Checks: a block written lies inside what the queue holds and is 128 or
// 1024 bytes, the byte counts add up, the sender never counts more than the
// file holds, and once the carrier goes the machine ends within a few idle
// ticks whatever state the remote left it in, and once the user presses
// Escape within the time a block may take to go out.
//
// The first input byte chooses the side, the block size and (sender) the
// file's length; then each control byte is followed by its bytes: the top
// two bits say what they are (bytes arriving, time passing, an Escape), the
// low six how many.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "transfer/XmodemReceiver.h"
#include "transfer/XmodemSender.h"

namespace {

using namespace transfer;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_xmodem: %s\n", what);
        std::abort();
    }
}

// The receive queue stops storing at 2000 bytes, as the program's does.
constexpr size_t QueueLimit = 2000;
// Fewer idle ticks than the program's 4 ms keep a run short; the waits are
// times, so their lengths stay what they are.
constexpr XmodemTiming Timing{50, 1000, 60000, 6000, 542, 200};
// How long the line stays silent after the input, and how many idle ticks
// the machine may take to notice a lost carrier or Escape.
constexpr int64_t SilenceMs = 120000;
constexpr int EndTicks = 3;

struct Line {
    std::span<const uint8_t> input;
    std::vector<uint8_t> queue;
    int64_t nowMs = 0;

    void arrive(std::span<const uint8_t> bytes) {
        for (uint8_t b : bytes) {
            if (queue.size() < QueueLimit) {
                queue.push_back(b);
            }
        }
    }
};

class ReceiverRun {
public:
    ReceiverRun(ReceiveKind kind) : m_machine(kind, Timing) {}

    void begin(Line& line) {
        ReceiveOutput out;
        m_machine.begin(line.nowMs, out);
        apply(out, line);
    }
    void pass(Line& line) {
        ReceiveOutput out;
        m_machine.queued(line.queue, line.nowMs, out);
        apply(out, line);
    }
    void tick(Line& line, Senses senses) {
        ReceiveOutput out;
        m_machine.tick(senses, line.nowMs, out);
        apply(out, line);
    }
    [[nodiscard]] bool done() const { return m_done; }

private:
    void apply(const ReceiveOutput& out, Line& line) {
        check(!m_done, "output after the end");
        if (out.writeSize != 0) {
            check(out.writeSize == 128 || out.writeSize == 1024, "a block of another size written");
            check(size_t{3} + out.writeSize + 1 <= line.queue.size(),
                  "a block written past what the queue holds");
            m_written += out.writeSize;
        }
        check(m_machine.bytes() == m_written, "the byte count is not what was written");
        if (out.resetQueues || out.resetReceive) {
            line.queue.clear();
        }
        if (out.finish) {
            check(m_machine.phase() == XmodemReceiver::Phase::Done, "finished but not done");
            m_done = true;
        }
    }

    XmodemReceiver m_machine;
    uint32_t m_written = 0;
    bool m_done = false;
};

class SenderRun {
public:
    SenderRun(uint16_t blockSize, uint32_t fileLength)
        : m_machine(blockSize, Timing), m_blockSize(blockSize), m_fileLength(fileLength) {}

    void begin(Line& line) { m_machine.begin(line.nowMs); }
    void pass(Line& line) {
        // The program's transmit queue has always drained by the next pass.
        m_machine.drained(line.nowMs);
        SendOutput out;
        m_machine.queued(line.queue, line.nowMs, out);
        apply(out, line);
    }
    void tick(Line& line, Senses senses) {
        SendOutput out;
        m_machine.tick(senses, line.nowMs, out);
        apply(out, line);
    }
    [[nodiscard]] bool done() const { return m_done; }

private:
    void apply(const SendOutput& out, Line& line) {
        check(!m_done, "output after the end");
        if (out.resetQueues || out.resetReceive) {
            line.queue.clear();
        }
        const uint32_t blocks = (m_fileLength + m_blockSize - 1) / m_blockSize;
        check(m_machine.bytes() <= blocks * m_blockSize, "more acknowledged than the file holds");
        if (out.finish) {
            check(m_machine.phase() == XmodemSender::Phase::Done, "finished but not done");
            m_done = true;
            return;
        }
        if (out.loadBlock) {
            const uint32_t left = m_fileLength - m_read;
            const auto count = static_cast<uint16_t>(std::min<uint32_t>(left, m_blockSize));
            m_read += count;
            SendOutput next;
            m_machine.loaded(count, next);
            apply(next, line);
        }
    }

    XmodemSender m_machine;
    uint16_t m_blockSize;
    uint32_t m_fileLength;
    uint32_t m_read = 0;
    bool m_done = false;
};

template <typename Run>
void play(Run& run, Line& line, bool escapeEnds) {
    run.begin(line);
    int64_t nextTickMs = line.nowMs + Timing.idleTickMs;
    // Time passes in idle ticks, with a pass over the queue before each.
    const auto waitUntil = [&](int64_t endMs, Senses senses) {
        while (!run.done() && nextTickMs <= endMs) {
            line.nowMs = nextTickMs;
            run.pass(line);
            if (!run.done()) {
                run.tick(line, senses);
            }
            nextTickMs += Timing.idleTickMs;
        }
        line.nowMs = std::max(line.nowMs, endMs);
    };
    while (!line.input.empty() && !run.done()) {
        const uint8_t control = line.input[0];
        line.input = line.input.subspan(1);
        const size_t count = control & 0x3F;
        switch (control >> 6) {
            case 0:
            case 1: {
                const size_t take = std::min(line.input.size(), count + (control & 0x40 ? 64 : 0));
                line.arrive(line.input.first(take));
                line.input = line.input.subspan(take);
                run.pass(line);
                break;
            }
            case 2:
                waitUntil(line.nowMs + static_cast<int64_t>(count) * 100, Senses{});
                break;
            default:
                waitUntil(line.nowMs + Timing.idleTickMs, Senses{count == 0, true});
                break;
        }
    }
    waitUntil(line.nowMs + SilenceMs, Senses{});
    if (escapeEnds) {
        // A block still going out may hold the abort for as long as a reply.
        waitUntil(line.nowMs + Timing.replyWaitMs + EndTicks * Timing.idleTickMs,
                  Senses{true, true});
        check(run.done(), "still running after Escape");
    } else {
        waitUntil(line.nowMs + EndTicks * Timing.idleTickMs, Senses{false, false});
        check(run.done(), "still running after the carrier went");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t options = data[0];
    Line line;
    line.input = std::span<const uint8_t>(data + 1, size - 1);
    const bool longBlocks = (options & 0x02) != 0;
    // Odd inputs end with the user's Escape, even ones with the carrier gone.
    const bool escapeEnds = (size & 1) != 0;
    if ((options & 0x01) == 0) {
        ReceiverRun run(longBlocks ? ReceiveKind::Long : ReceiveKind::Short);
        play(run, line, escapeEnds);
    } else {
        SenderRun run(longBlocks ? 1024 : 128, static_cast<uint32_t>(options >> 2) * 97);
        play(run, line, escapeEnds);
    }
    return 0;
}
