#pragma once
// The UART and 8259 registers as the engine's serial layer drives them
// (National Semiconductor PC16550D and Intel 8259A datasheets): offsets from
// the port's base address and only the bits this layer reads or writes. The
// engine reaches its port through I/O ports alone, so it shares no header
// with the device model or with the terminal's own driver.

#include <cstdint>

namespace engine {

namespace UartRegister {
inline constexpr uint16_t Data = 0;  // receive buffer / transmit holding; divisor low with DLAB
inline constexpr uint16_t InterruptEnable = 1;  // divisor high with DLAB
inline constexpr uint16_t InterruptIdentification = 2;
inline constexpr uint16_t LineControl = 3;
inline constexpr uint16_t ModemControl = 4;
inline constexpr uint16_t LineStatus = 5;
inline constexpr uint16_t ModemStatus = 6;
}  // namespace UartRegister

namespace InterruptEnable {
inline constexpr uint8_t ReceivedData = 0x01;
}  // namespace InterruptEnable

namespace InterruptIdentification {
inline constexpr uint8_t NoInterruptPending = 0x01;
inline constexpr uint8_t IdMask = 0x0F;
// The receive FIFO at or above its trigger level (the 8250's: a byte there).
inline constexpr uint8_t ReceivedDataAvailable = 0x04;
inline constexpr uint8_t FifosEnabled = 0xC0;  // both bits set on a 16550 with its FIFOs on
}  // namespace InterruptIdentification

namespace LineControl {
inline constexpr uint8_t SetBreak = 0x40;
inline constexpr uint8_t DivisorLatchAccess = 0x80;
}  // namespace LineControl

namespace ModemControl {
inline constexpr uint8_t RequestToSend = 0x02;
inline constexpr uint8_t Out2 = 0x08;  // gates the UART's interrupt line on a PC
}  // namespace ModemControl

namespace LineStatus {
inline constexpr uint8_t DataReady = 0x01;
// Overrun, parity and framing error: the byte read with them is dropped.
inline constexpr uint8_t ReceiveErrors = 0x0E;
inline constexpr uint8_t TransmitterHoldingEmpty = 0x20;
}  // namespace LineStatus

namespace ModemStatus {
// The delta bits: a UART clears them when the register is read, so a second
// reading shows them 0; a bus with nothing at the address reads FFh.
inline constexpr uint8_t Deltas = 0x0F;
inline constexpr uint8_t ClearToSend = 0x10;
inline constexpr uint8_t DataCarrierDetect = 0x80;
}  // namespace ModemStatus

// The 16550's transmit FIFO.
inline constexpr uint8_t TransmitFifoBytes = 16;

namespace Pic {
inline constexpr uint16_t MasterCommand = 0x20;
inline constexpr uint16_t MasterMask = 0x21;
inline constexpr uint16_t SlaveCommand = 0xA0;
inline constexpr uint16_t SlaveMask = 0xA1;
inline constexpr uint8_t EndOfInterrupt = 0x20;
inline constexpr uint8_t MasterFirstVector = 0x08;  // IRQ 0..7
inline constexpr uint8_t SlaveFirstVector = 0x70;   // IRQ 8..15
inline constexpr uint8_t LastIrq = 15;
}  // namespace Pic

}  // namespace engine
