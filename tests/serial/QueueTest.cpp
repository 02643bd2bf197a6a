// RxQueue, TxQueue and flow control against a register file at 3F8h.

#include <gtest/gtest.h>

#include <string>

#include "pc/Cpu.h"
#include "serial/DriverRegisters.h"
#include "serial/RxQueue.h"
#include "serial/TxQueue.h"
#include "tests/serial/RegisterLog.h"

namespace serial {
namespace {

constexpr uint16_t Base = 0x3F8;

struct QueueFixture : ::testing::Test {
    QueueFixture() {
        ports.attach(Base, 8, uart);
        flow.setPortAddress(Base);
        uart.set(UartRegister::ModemControl, ModemControl::InstallLines);
        uart.set(UartRegister::LineStatus, LineStatus::TransmitterHoldingEmpty);
    }
    void setCarrier(bool on) {
        const uint8_t msr = uart.reg(UartRegister::ModemStatus);
        uart.set(UartRegister::ModemStatus, static_cast<uint8_t>(on ? (msr | ModemStatus::DataCarrierDetect)
                                                                   : (msr & ~ModemStatus::DataCarrierDetect)));
    }
    bool rts() const { return (uart.reg(UartRegister::ModemControl) & ModemControl::RequestToSend) != 0; }
    void store(int n) {
        for (int i = 0; i < n; ++i) {
            (void)rx.storeFromPort(static_cast<uint8_t>(i));
        }
    }
    void take(int n) {
        for (int i = 0; i < n; ++i) {
            (void)rx.get();
        }
    }

    pc::Cpu cpu;
    pc::PortBus ports;
    test::RegisterLog uart;
    FlowControl flow{ports};
    RxQueue rx{flow, cpu};
    TxQueue tx{flow};
};

// One step of a flow-control scenario: store or take bytes, then expect the
// queue count, holdCount, RTS and the flow characters written so far.
struct FlowStep {
    int store = 0;
    int take = 0;
    uint16_t count;
    uint8_t holds;
    bool rts;
    std::vector<uint8_t> written;
};

struct FlowCase {
    std::string name;
    uint8_t mode;
    bool carrier;
    std::vector<FlowStep> steps;
};

class FlowControlTable : public QueueFixture, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(FlowControlTable, HoldsAndReleases) {
    const FlowCase& c = GetParam();
    flow.setMode(c.mode);
    setCarrier(c.carrier);
    int stepNo = 0;
    for (const FlowStep& s : c.steps) {
        store(s.store);
        take(s.take);
        SCOPED_TRACE("step " + std::to_string(stepNo++));
        EXPECT_EQ(rx.count(), s.count);
        EXPECT_EQ(rx.holdCount(), s.holds);
        EXPECT_EQ(rts(), s.rts);
        EXPECT_EQ(uart.transmitted(), s.written);
    }
}

constexpr uint8_t Xon = 0x11;
constexpr uint8_t Xoff = 0x13;

INSTANTIATE_TEST_SUITE_P(
    Thresholds, FlowControlTable,
    ::testing::Values(
        FlowCase{"XonXoffWithCarrier", FlowMode::XonXoff, true,
                 {{1279, 0, 1279, 0, true, {}},
                  {1, 0, 1280, 1, true, {Xoff}},
                  {500, 0, 1780, 1, true, {Xoff}},  // no second hold above 1280
                  {0, 1268, 512, 1, true, {Xoff}},
                  {0, 1, 511, 0, true, {Xoff, Xon}},
                  {0, 511, 0, 0, true, {Xoff, Xon}}}},
        FlowCase{"XonXoffWithoutCarrierSendsNothing", FlowMode::XonXoff, false,
                 {{1280, 0, 1280, 1, true, {}}, {0, 769, 511, 0, true, {}}}},
        FlowCase{"RtsCtsDropsAndRaisesRts", FlowMode::RtsCts, true,
                 {{1280, 0, 1280, 1, false, {}}, {0, 768, 512, 1, false, {}}, {0, 1, 511, 0, true, {}}}},
        FlowCase{"BothModes", FlowMode::Both, true,
                 {{1280, 0, 1280, 1, false, {Xoff}}, {0, 769, 511, 0, true, {Xoff, Xon}}}},
        // Down below 1280 and up again before reaching 512: a second hold,
        // and each hold gets its own release.
        FlowCase{"RecrossingCountsTwoHolds", FlowMode::XonXoff, true,
                 {{1280, 0, 1280, 1, true, {Xoff}},
                  {0, 10, 1270, 1, true, {Xoff}},
                  {10, 0, 1280, 2, true, {Xoff, Xoff}},
                  {0, 769, 511, 1, true, {Xoff, Xoff, Xon}},
                  {0, 1, 510, 0, true, {Xoff, Xoff, Xon, Xon}},
                  {0, 1, 509, 0, true, {Xoff, Xoff, Xon, Xon}}}},
        FlowCase{"DiscardAbove2000", FlowMode::XonXoff, true,
                 {{2001, 0, 2001, 1, true, {Xoff}}, {50, 0, 2001, 1, true, {Xoff}}, {0, 1, 2000, 1, true, {Xoff}},
                  {1, 0, 2001, 1, true, {Xoff}}}}),
    [](const auto& p) { return p.param.name; });

TEST_F(QueueFixture, StoreReportsDiscardWrapAndHold) {
    flow.setMode(FlowMode::XonXoff);
    for (int i = 0; i < 1279; ++i) {
        ASSERT_EQ(rx.storeFromPort(1), StoreResult::Stored);
    }
    EXPECT_EQ(rx.storeFromPort(1), StoreResult::Held);
    for (int i = 1280; i < 2001; ++i) {
        ASSERT_EQ(rx.storeFromPort(1), StoreResult::Stored);
    }
    EXPECT_EQ(rx.storeFromPort(1), StoreResult::Discarded);
    // Move the positions near the end of the ring, then wrap.
    take(2001);
    store(46);  // write position 2047
    EXPECT_EQ(rx.storeFromPort(0xAB), StoreResult::Wrapped);
    take(45);
    EXPECT_EQ(rx.count(), 2);
    EXPECT_EQ(rx.get(), 45);
    EXPECT_EQ(rx.get(), 0xAB);  // read position wrapped with it
}

// Bytes the handler read from the FIFO in one go: each is stored, held or
// discarded as if it came alone, and the burst reports the first byte that
// was not simply stored.
struct BurstCase {
    std::string name;
    int before;  // bytes stored one at a time first
    int taken;   // then taken
    int burst;   // then one burst of this many
    StoreResult result;
    uint16_t count;
    uint8_t holds;
    std::vector<uint8_t> written;
    uint32_t discarded;
};

class BurstTable : public QueueFixture, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(BurstTable, StoresEveryByteAsAlone) {
    const BurstCase& c = GetParam();
    flow.setMode(FlowMode::XonXoff);
    setCarrier(true);
    store(c.before);
    take(c.taken);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < c.burst; ++i) {
        bytes.push_back(static_cast<uint8_t>(0x80 + i));
    }
    EXPECT_EQ(rx.storeBurst(bytes), c.result);
    EXPECT_EQ(rx.count(), c.count);
    EXPECT_EQ(rx.holdCount(), c.holds);
    EXPECT_EQ(uart.transmitted(), c.written);
    EXPECT_EQ(rx.discardedCount(), c.discarded);
    // What was kept comes out in order after the bytes stored before.
    take(c.before - c.taken);
    const int kept = c.count - (c.before - c.taken);
    for (int i = 0; i < kept; ++i) {
        ASSERT_EQ(rx.get(), 0x80 + i);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, BurstTable,
    ::testing::Values(BurstCase{"BelowTheHold", 0, 0, 14, StoreResult::Stored, 14, 0, {}, 0},
                      BurstCase{"ReachesTheHoldMidway", 1270, 0, 14, StoreResult::Held, 1284, 1, {Xoff}, 0},
                      BurstCase{"EndsOnTheHold", 1266, 0, 14, StoreResult::Held, 1280, 1, {Xoff}, 0},
                      BurstCase{"AboveTheHoldNoSecond", 1290, 0, 14, StoreResult::Stored, 1304, 1, {Xoff}, 0},
                      // 1990 queued: eleven more make 2001, the last three are lost.
                      BurstCase{"FullDiscardsTheTail", 1990, 0, 14, StoreResult::Discarded, 2001, 1, {Xoff}, 3},
                      // Write position 2000: the burst wraps at its 49th byte and goes on at 0.
                      BurstCase{"WrapsAndGoesOn", 2000, 2000, 60, StoreResult::Wrapped, 60, 0, {Xoff, Xon}, 0}),
    [](const auto& p) { return p.param.name; });

TEST_F(QueueFixture, HoldAndReleaseApplyAtTheWrap) {
    flow.setMode(FlowMode::XonXoff);
    setCarrier(true);
    // Put the write position so the 1280th queued byte is the one at 2047.
    store(768);
    take(768);
    store(1279);
    EXPECT_EQ(rx.storeFromPort(7), StoreResult::Held);
    EXPECT_EQ(uart.transmitted(), std::vector<uint8_t>{Xoff});
    take(769);
    EXPECT_EQ(uart.transmitted(), (std::vector<uint8_t>{Xoff, Xon}));
}

TEST_F(QueueFixture, ResetWhileHeldReleasesTheRemoteOnce) {
    flow.setMode(FlowMode::Both);
    setCarrier(true);
    store(1300);
    ASSERT_FALSE(rts());
    rx.reset();
    EXPECT_EQ(rx.count(), 0);
    EXPECT_EQ(rx.holdCount(), 0);
    EXPECT_TRUE(rts());
    EXPECT_EQ(uart.transmitted(), (std::vector<uint8_t>{Xoff, Xon}));
    (void)rx.storeFromPort(0x41);
    EXPECT_EQ(rx.data()[0], 0x41);  // after a reset the next byte goes to index 0
    EXPECT_EQ(rx.get(), 0x41);
    EXPECT_EQ(uart.transmitted(), (std::vector<uint8_t>{Xoff, Xon}));  // no second release
}

TEST_F(QueueFixture, PumpNeedsCtsInEveryModeAndAnEmptyTransmitter) {
    for (uint8_t mode : {FlowMode::XonXoff, FlowMode::RtsCts, FlowMode::Both}) {
        flow.setMode(mode);
        tx.reset();
        uart.clearWrites();
        tx.put('A');
        uart.set(UartRegister::ModemStatus, 0);
        EXPECT_FALSE(tx.pump());
        EXPECT_EQ(tx.count(), 1);
        uart.set(UartRegister::ModemStatus, ModemStatus::ClearToSend);
        uart.set(UartRegister::LineStatus, 0);
        EXPECT_FALSE(tx.pump());
        uart.set(UartRegister::LineStatus, LineStatus::TransmitterHoldingEmpty);
        EXPECT_TRUE(tx.pump());
        EXPECT_EQ(tx.count(), 0);
        EXPECT_EQ(uart.transmitted(), std::vector<uint8_t>{'A'});
    }
}

TEST_F(QueueFixture, TxQueueWrapsAt1280AndSendsOneBytePerPump) {
    uart.set(UartRegister::ModemStatus, ModemStatus::ClearToSend);
    std::vector<uint8_t> expected;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 1000; ++i) {
            tx.put(static_cast<uint8_t>(i + round));
            expected.push_back(static_cast<uint8_t>(i + round));
        }
        while (tx.count() != 0) {
            const uint16_t before = tx.count();
            ASSERT_TRUE(tx.pump());
            ASSERT_EQ(tx.count(), before - 1);
        }
    }
    EXPECT_EQ(uart.transmitted(), expected);
}

TEST_F(QueueFixture, TxBlockInPlaceThenQueueAgain) {
    uart.set(UartRegister::ModemStatus, ModemStatus::ClearToSend);
    tx.put('x');
    tx.reset();
    for (int i = 0; i < 133; ++i) {
        tx.data()[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    }
    tx.setCount(133);
    while (tx.pump()) {
    }
    tx.put(0xEE);  // a byte queued after a block follows it
    EXPECT_TRUE(tx.pump());
    const auto sent = uart.transmitted();
    ASSERT_EQ(sent.size(), 134U);
    EXPECT_EQ(sent[0], 0);
    EXPECT_EQ(sent[132], 132);
    EXPECT_EQ(sent[133], 0xEE);
}

TEST_F(QueueFixture, NoPortMeansNoRegisterAccess) {
    flow.setPortAddress(0);
    tx.put('A');
    EXPECT_FALSE(tx.pump());
    flow.holdRemote();
    flow.releaseRemote();
    EXPECT_TRUE(uart.transmitted().empty());
}

}  // namespace
}  // namespace serial
