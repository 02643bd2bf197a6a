/*
 * Checks the UART as a program sees it through its registers, and what the far end of the cable
 * sees in return. Most register behaviour is a table of short scripts, which runStep plays step by
 * step against a rig made for each case. The tests after the table drive the peer directly, for
 * settings, control lines, break and transmitted data. Whatever crosses the cable arrives later
 * than the call that caused it, so such effects are waited for, while effects within the UART are
 * read at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SerialFixture.h"

namespace pc::serial::test {
namespace {

using namespace pc::uart;

enum class Op : uint8_t {
    Write,      // offset <- value
    Read,       // offset reads value
    // Reads over and over until the value matches, so side effects of reading the register happen
    // on each try.
    ReadSoon,   // offset reads value within the time limit
    PeerSend,   // the far end sends `value` bytes
    PeerLines,  // the far end sets cable::DceLine bits `value`
    IrqLine,    // the 8259 sees IRQ 4 active (1) or not (0), soon
};

// PeerSend, PeerLines and IrqLine touch no register, and the table gives them offset 0.
struct Step {
    Op op;
    uint16_t offset;
    uint8_t value;
};

struct RegisterCase {
    const char* name;
    std::vector<Step> steps;
};

// One offset serves several registers. Writing Iir reaches the FIFO control register, and Rbr and
// Ier address the divisor latch while LCR bit 7 is set, which is why the first case reads 80h and
// 01h back from them and then 00h from Ier once LCR is 03h.
constexpr uint16_t Rbr = Register::Data, Ier = Register::InterruptEnable,
                   Iir = Register::InterruptId, Lcr = Register::LineControl,
                   Mcr = Register::ModemControl, Lsr = Register::LineStatus,
                   Msr = Register::ModemStatus, Scr = Register::Scratch;

// FIFO values: C1h turns the FIFO on with trigger level 14, so three bytes stay below it and IIR
// gives CCh, the FIFO bits C0h plus the time-out code 0Ch. With 41h the level is 4, so five bytes
// give C4h, received data. An LSR of 61h is an idle transmitter (60h) plus data ready (01h); 63h
// adds the overrun bit, which reading clears.
const std::vector<RegisterCase>& registerCases() {
    // MSR holds levels in the high half and changes in the low half. CTS, DSR and DCD coming on
    // read BBh, then B0h because the read cleared the changes. RI coming on sets no change bit,
    // hence F0h; RI and DCD going off together set bits 2 and 3, hence 3Ch. Loopback follows the
    // same rule: MCR 1Fh raises all four inputs and reads FBh, and 10h drops them and reads 0Fh.
    static const std::vector<RegisterCase> cases = {
        {"divisor reads back as written",
         {{Op::Write, Lcr, 0x83}, {Op::Write, Rbr, 0x80}, {Op::Write, Ier, 0x01},
          {Op::Read, Rbr, 0x80}, {Op::Read, Ier, 0x01}, {Op::Write, Lcr, 0x03},
          {Op::Read, Lcr, 0x03}, {Op::Read, Ier, 0x00}}},
        {"LCR 2Eh mark parity 7 data 2 stop reads back",
         {{Op::Write, Lcr, 0x2E}, {Op::Read, Lcr, 0x2E}}},
        {"idle transmitter: THRE and TEMT", {{Op::Read, Lsr, 0x60}}},
        {"scratch register", {{Op::Write, Scr, 0x5A}, {Op::Read, Scr, 0x5A}}},
        {"IIR without FIFO: none, then received data",
         {{Op::Write, Iir, 0x00}, {Op::Write, Mcr, 0x0B}, {Op::Write, Ier, 0x01},
          {Op::Read, Iir, 0x01}, {Op::PeerSend, 0, 1}, {Op::ReadSoon, Iir, 0x04},
          {Op::Read, Lsr, 0x61}, {Op::Read, Rbr, 'A'}, {Op::Read, Iir, 0x01},
          {Op::Read, Lsr, 0x60}}},
        {"IIR with FIFO shows C0h",
         {{Op::Write, Iir, 0xC1}, {Op::Read, Iir, 0xC1}, {Op::Write, Iir, 0x00},
          {Op::Read, Iir, 0x01}}},
        {"FIFO at trigger level 4 reports received data",
         {{Op::Write, Iir, 0x41}, {Op::Write, Mcr, 0x0B}, {Op::Write, Ier, 0x01},
          {Op::PeerSend, 0, 5}, {Op::ReadSoon, Iir, 0xC4}, {Op::Read, Rbr, 'A'},
          {Op::Read, Rbr, 'B'}}},
        {"FIFO below trigger level reports character time-out",
         {{Op::Write, Iir, 0xC1}, {Op::Write, Mcr, 0x0B}, {Op::Write, Ier, 0x01},
          {Op::PeerSend, 0, 3}, {Op::ReadSoon, Lsr, 0x61}, {Op::ReadSoon, Iir, 0xCC},
          {Op::Read, Rbr, 'A'}, {Op::Read, Rbr, 'B'}, {Op::Read, Rbr, 'C'},
          {Op::Read, Iir, 0xC1}}},
        {"time-out stays reported until the FIFO is empty",
         {{Op::Write, Iir, 0xC1}, {Op::Write, Mcr, 0x0B}, {Op::Write, Ier, 0x01},
          {Op::PeerSend, 0, 3}, {Op::ReadSoon, Iir, 0xCC}, {Op::Read, Rbr, 'A'},
          {Op::Read, Iir, 0xCC}, {Op::Read, Rbr, 'B'}, {Op::Read, Iir, 0xCC},
          {Op::Read, Rbr, 'C'}, {Op::Read, Iir, 0xC1}, {Op::IrqLine, 0, 0}}},
        {"FIFO clear empties the receiver",
         {{Op::Write, Iir, 0xC1}, {Op::Write, Mcr, 0x0B}, {Op::PeerSend, 0, 3},
          {Op::ReadSoon, Lsr, 0x61}, {Op::Write, Iir, 0xC3}, {Op::Read, Lsr, 0x60}}},
        {"OUT2 gates the interrupt line",
         {{Op::Write, Mcr, 0x03}, {Op::Write, Ier, 0x01}, {Op::PeerSend, 0, 1},
          {Op::ReadSoon, Lsr, 0x61}, {Op::IrqLine, 0, 0}, {Op::Write, Mcr, 0x0B},
          {Op::IrqLine, 0, 1}, {Op::Read, Rbr, 'A'}, {Op::IrqLine, 0, 0}}},
        {"IER bit 0 gates the received-data interrupt",
         {{Op::Write, Mcr, 0x0B}, {Op::PeerSend, 0, 1}, {Op::ReadSoon, Lsr, 0x61},
          {Op::Read, Iir, 0x01}, {Op::IrqLine, 0, 0}, {Op::Write, Ier, 0x01},
          {Op::IrqLine, 0, 1}, {Op::Read, Iir, 0x04}}},
        {"MSR deltas set on change and cleared by reading",
         {{Op::PeerLines, 0, cable::DceLine::Cts | cable::DceLine::Dsr | cable::DceLine::Dcd},
          {Op::ReadSoon, Msr, 0xBB}, {Op::Read, Msr, 0xB0},
          {Op::PeerLines, 0, cable::DceLine::Cts | cable::DceLine::Dsr | cable::DceLine::Dcd |
                                  cable::DceLine::Ri},
          {Op::ReadSoon, Msr, 0xF0},
          {Op::PeerLines, 0, cable::DceLine::Cts | cable::DceLine::Dsr},
          {Op::ReadSoon, Msr, 0x3C}, {Op::Read, Msr, 0x30}}},
        {"modem status interrupt when enabled",
         {{Op::Write, Mcr, 0x0B}, {Op::Write, Ier, 0x08}, {Op::PeerLines, 0, cable::DceLine::Dcd},
          {Op::ReadSoon, Iir, 0x00}, {Op::IrqLine, 0, 1}, {Op::Read, Msr, 0x88},
          {Op::Read, Iir, 0x01}, {Op::IrqLine, 0, 0}}},
        {"with only the receive interrupt on, LSR follows a transmitter held by CTS",
         {{Op::Write, Mcr, 0x0B}, {Op::Write, Ier, 0x01}, {Op::Write, Rbr, 'x'},
          {Op::Read, Lsr, 0x00}, {Op::PeerSend, 0, 1}, {Op::ReadSoon, Lsr, 0x01},
          {Op::PeerLines, 0, cable::DceLine::Cts}, {Op::ReadSoon, Lsr, 0x61},
          {Op::Read, Rbr, 'A'}, {Op::Read, Lsr, 0x60}}},
        {"THRE interrupt is acknowledged by reading IIR",
         {{Op::Write, Mcr, 0x0B}, {Op::Write, Ier, 0x02}, {Op::Read, Iir, 0x02},
          {Op::Read, Iir, 0x01}}},
        {"loopback feeds outputs back to inputs",
         {{Op::Write, Mcr, 0x1F}, {Op::Read, Msr, 0xFB}, {Op::Write, Rbr, 'x'},
          {Op::Read, Lsr, 0x61}, {Op::Read, Rbr, 'x'}, {Op::Write, Mcr, 0x10},
          {Op::Read, Msr, 0x0F}}},
        {"loopback overrun without FIFO keeps the newest byte",
         {{Op::Write, Mcr, 0x10}, {Op::Write, Rbr, 'a'}, {Op::Write, Rbr, 'b'},
          {Op::Read, Lsr, 0x63}, {Op::Read, Lsr, 0x61}, {Op::Read, Rbr, 'b'}}},
    };
    return cases;
}

// The counter belongs to the caller and lasts for the whole case, so the peer's bytes run on from
// 'A' across sends: three bytes are "ABC", and the reads in the table expect them in that order.
void runStep(SerialRig& rig, const Step& step, size_t& sent) {
    switch (step.op) {
        case Op::Write:
            rig.out(step.offset, step.value);
            break;
        case Op::Read:
            EXPECT_EQ(rig.in(step.offset), step.value) << "register " << step.offset;
            break;
        case Op::ReadSoon: {
            uint8_t last = 0;
            // The condition runs before the message is built, so last holds the final value read.
            // For MSR a try also clears the change bits, so the expected changes must show up
            // together in one read.
            EXPECT_TRUE(eventually([&] { return (last = rig.in(step.offset)) == step.value; }))
                << "register " << step.offset << " reads " << int(last) << ", want " << int(step.value);
            break;
        }
        case Op::PeerSend: {
            std::string bytes;
            for (int i = 0; i < step.value; ++i) {
                bytes += static_cast<char>('A' + sent++);
            }
            rig.peer->send(bytes);
            break;
        }
        case Op::PeerLines:
            rig.peer->setLines(step.value);
            break;
        case Op::IrqLine:
            EXPECT_TRUE(eventually([&] { return rig.irqLineActive() == (step.value != 0); }))
                << "IRQ line should be " << int(step.value);
            break;
    }
}

TEST(UartRegisters, Table) {
    for (const auto& c : registerCases()) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps register values, queued bytes and unread MSR changes from
        // leaking into the next one.
        SerialRig rig;
        size_t sent = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            runStep(rig, c.steps[i], sent);
        }
    }
}

TEST(UartRegisters, LineSettingsReachTheFarEnd) {
    struct Case {
        uint16_t divisor;
        uint8_t lcr;
        cable::LineSettings expected;
    };
    // The rate is 115200 divided by the divisor: 115200 / 48 = 2400. In LCR 2Eh the low bits 10
    // mean 7 data bits, bit 2 a second stop bit, and bits 3 to 5 (101) mark parity; in 3Ah those
    // three are 111, space parity.
    const Case cases[] = {
        {48, 0x03, {2400, 8, cable::Parity::None, 1}},
        {48, 0x2E, {2400, 7, cable::Parity::Mark, 2}},
        {1, 0x1B, {115200, 8, cable::Parity::Even, 1}},
        {384, 0x3A, {300, 7, cable::Parity::Space, 1}},
        {12, 0x0B, {9600, 8, cable::Parity::Odd, 1}},
    };
    // One rig serves all rows. No two rows expect the same settings, so a wait cannot be met by
    // those of an earlier row.
    SerialRig rig;
    for (const auto& c : cases) {
        rig.program(c.divisor, c.lcr, 0);
        EXPECT_TRUE(rig.peer->waitForSettings(c.expected, 2000ms)) << "LCR " << int(c.lcr);
    }
}

TEST(UartRegisters, ControlLinesAndBreakReachTheFarEnd) {
    SerialRig rig;
    using namespace cable::DteLine;
    // 0Bh is DTR, RTS and OUT2. OUT2 is not among the lines the peer is expected to see.
    rig.out(Mcr, 0x0B);
    EXPECT_TRUE(rig.peer->waitForDteLines([](uint8_t l) { return l == (Dtr | Rts); }, 2000ms));
    rig.out(Mcr, 0x09);
    EXPECT_TRUE(rig.peer->waitForDteLines([](uint8_t l) { return l == Dtr; }, 2000ms));
    // Bit 6 (40h) is break, added to the 8N1 framing 03h. Waiting after a change, before making
    // the next, ensures the peer has seen that state, which the counts at the end rely on.
    rig.out(Lcr, 0x43);
    EXPECT_TRUE(rig.peer->waitForDteLines([](uint8_t l) { return l == (Dtr | Break); }, 2000ms));
    rig.out(Lcr, 0x03);
    rig.out(Mcr, 0x00);
    EXPECT_TRUE(rig.peer->waitForDteLines([](uint8_t l) { return l == 0; }, 2000ms));
    // RTS fell once, at MCR 09h. The later 00h drops only DTR, so the count stays at 1.
    EXPECT_EQ(rig.peer->rtsDrops(), 1u);
    EXPECT_EQ(rig.peer->breaksSeen(), 1u);
}

TEST(UartRegisters, NoLinesSentUntilTheProgramWritesMcr) {
    // A call held up with DTR must survive a program attaching to the line.
    SerialRig rig;
    rig.program(48, 0x03, 0);
    // Settings have to arrive first: without this wait, empty lines could merely mean that nothing
    // had reached the peer yet.
    ASSERT_TRUE(rig.peer->waitForSettings({2400, 8, cable::Parity::None, 1}, 2000ms));
    EXPECT_FALSE(rig.peer->dteLines().has_value());
}

TEST(UartRegisters, TransmittedBytesReachTheFarEnd) {
    SerialRig rig;
    // The transmitter sends nothing while CTS is low, so the peer raises it, and the test waits
    // until MSR shows it before writing.
    rig.peer->setLines(cable::DceLine::Cts);
    ASSERT_TRUE(eventually([&] { return rig.in(Msr) & ModemStatus::ClearToSend; }));
    const std::string text = "ATDT bbs.example.org\r";
    for (char c : text) {
        // The FIFO is off here, so there is room for one byte; writing before the holding register
        // is empty could lose the byte before.
        ASSERT_TRUE(eventually([&] { return rig.in(Lsr) & LineStatus::TransmitterHoldingEmpty; }));
        rig.out(Rbr, static_cast<uint8_t>(c));
    }
    ASSERT_TRUE(rig.peer->waitForReceived(text.size(), 2000ms));
    const auto got = rig.peer->received();
    EXPECT_EQ(std::string(got.begin(), got.end()), text);
}

TEST(UartRegisters, TransmitterHoldsWhileCtsIsLow) {
    // The peer has set no lines yet, so CTS starts low.
    SerialRig rig;
    rig.out(Rbr, 'x');
    // Gives a byte that was wrongly let through time to reach the peer before the checks that it
    // did not.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(rig.in(Lsr) & LineStatus::TransmitterHoldingEmpty, 0);
    EXPECT_TRUE(rig.peer->received().empty());
    rig.peer->setLines(cable::DceLine::Cts);
    ASSERT_TRUE(rig.peer->waitForReceived(1, 2000ms));
    EXPECT_EQ(rig.peer->received()[0], 'x');
    // 60h means holding and shift registers are both empty. It is polled because the peer can have
    // the byte before LSR shows it gone.
    EXPECT_TRUE(eventually([&] { return rig.in(Lsr) == 0x60; }));
}

}  // namespace
}  // namespace pc::serial::test
