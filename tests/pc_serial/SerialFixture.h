/*
 * Builds the whole path a byte takes: in and out go over the bus to the ComPort, whose CableLine
 * talks over a descriptor pair to the peer. Tests act as the program at one end and as the device
 * at the other.
 */
#pragma once
// A COM port on a real port bus and 8259, its line attached through the
// cable protocol to a CablePeer that the test drives.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "pc/Cpu.h"
#include "pc/PortBus.h"
#include "pc/serial/CableLine.h"
#include "pc/serial/CablePeer.h"
#include "pc/serial/ComPort.h"
#include "pc/serial/UartRegisterMap.h"
#include "tests/support/Eventually.h"

namespace pc::serial::test {

using namespace std::chrono_literals;
using kavro::test::eventually;

inline constexpr uint16_t Com1 = 0x3F8;
// IRQ 4 on the usual first-8259 base of 08h: 08h + 4 = 0Ch.
inline constexpr uint8_t Com1Vector = 0x0C;
inline constexpr uint8_t Com1MaskBit = 0x10;

struct SerialRig {
    explicit SerialRig(Uart::Options options = unpaced()) {
        bus.attach(0x20, 2, cpu.pic());
        // Filled in by createPair, so the peer must be made before the port that takes this end.
        int dteFd = -1;
        peer = CablePeer::createPair(dteFd);
        port = std::make_unique<ComPort>(options, cpu.pic(), std::make_unique<CableLine>(dteFd));
        port->attachTo(bus);
    }

    static Uart::Options unpaced() {
        Uart::Options o;
        o.paced = false;
        return o;
    }
    static Uart::Options paced() { return Uart::Options{}; }

    uint8_t in(uint16_t offset) { return bus.in8(static_cast<uint16_t>(Com1 + offset)); }
    void out(uint16_t offset, uint8_t value) { bus.out8(static_cast<uint16_t>(Com1 + offset), value); }

    // Programs the line as a DOS program would: divisor, framing, FIFO.
    void program(uint16_t divisor, uint8_t lcr, uint8_t fcr) {
        // With this bit set, the next two writes reach the divisor latch instead of data and
        // interrupt enable. Divisor 384 (180h) goes out as 80h, then 01h.
        out(uart::Register::LineControl, uart::LineControl::DivisorLatchAccess);
        out(uart::Register::Data, static_cast<uint8_t>(divisor));
        out(uart::Register::InterruptEnable, static_cast<uint8_t>(divisor >> 8));
        out(uart::Register::LineControl, lcr);
        out(uart::Register::InterruptId, fcr);
    }

    void unmaskIrq4() { bus.out8(0x21, static_cast<uint8_t>(bus.in8(0x21) & ~Com1MaskBit)); }
    // Reads the request bit, which shows even while IRQ 4 is masked.
    bool irqLineActive() { return (bus.in8(0x20) & Com1MaskBit) != 0; }

    // Members go in reverse order, so the port is destroyed before the peer, bus and CPU it was
    // built on.
    Cpu cpu;
    PortBus bus;
    std::unique_ptr<CablePeer> peer;
    std::unique_ptr<ComPort> port;
};

}  // namespace pc::serial::test
