#pragma once
// Register map of the 8250/16550 UART as this program drives it (National
// Semiconductor PC16550D datasheet): offsets from the port address and the
// bits used, plus the master 8259 ports.

#include <cstdint>

namespace serial {

namespace UartRegister {
inline constexpr uint16_t Data = 0;  // receive buffer / transmit holding; divisor low with DLAB
inline constexpr uint16_t InterruptEnable = 1;          // divisor high with DLAB
inline constexpr uint16_t InterruptIdentification = 2;  // read
inline constexpr uint16_t FifoControl = 2;              // write
inline constexpr uint16_t LineControl = 3;
inline constexpr uint16_t ModemControl = 4;
inline constexpr uint16_t LineStatus = 5;
inline constexpr uint16_t ModemStatus = 6;
}  // namespace UartRegister

namespace LineControl {
inline constexpr uint8_t DivisorLatchAccess = 0x80;
inline constexpr uint8_t TwoStopBits = 0x04;
inline constexpr uint8_t ParityMask = 0x38;
inline constexpr uint8_t WordLengthMask = 0x03;
}  // namespace LineControl

namespace ModemControl {
inline constexpr uint8_t DataTerminalReady = 0x01;
inline constexpr uint8_t RequestToSend = 0x02;
inline constexpr uint8_t Out1 = 0x04;
inline constexpr uint8_t Out2 = 0x08;
// DTR, RTS and OUT2: what installPort raises and removePort drops.
inline constexpr uint8_t InstallLines = DataTerminalReady | RequestToSend | Out2;
}  // namespace ModemControl

namespace LineStatus {
inline constexpr uint8_t DataReady = 0x01;
inline constexpr uint8_t TransmitterHoldingEmpty = 0x20;
}  // namespace LineStatus

namespace ModemStatus {
inline constexpr uint8_t ClearToSend = 0x10;
inline constexpr uint8_t DataSetReady = 0x20;
inline constexpr uint8_t DataCarrierDetect = 0x80;
}  // namespace ModemStatus

namespace InterruptIdentification {
inline constexpr uint8_t CauseMask = 0x07;
inline constexpr uint8_t ReceivedData = 0x04;  // also matches the 16550 time-out 0Ch
// With ReceivedData: the FIFO holds fewer bytes than its trigger level.
inline constexpr uint8_t CharacterTimeout = 0x08;
inline constexpr uint8_t TransmitterEmpty = 0x02;
inline constexpr uint8_t FifosEnabled = 0xC0;  // both bits: a 16550A with its FIFOs on
}  // namespace InterruptIdentification

namespace FifoControl {
inline constexpr uint8_t EnableTrigger14 = 0xC1;
// The receive trigger level EnableTrigger14 sets.
inline constexpr uint8_t ReceiveTrigger = 14;
inline constexpr uint8_t Disabled = 0x00;
// What the transmit FIFO of a 16550A takes at once.
inline constexpr uint8_t TransmitDepth = 16;
}  // namespace FifoControl

namespace InterruptEnable {
inline constexpr uint8_t ReceivedData = 0x01;
// On only while the handler carries the transmit queue.
inline constexpr uint8_t TransmitterEmpty = 0x02;
}  // namespace InterruptEnable

namespace Pic {
inline constexpr uint16_t CommandPort = 0x20;
inline constexpr uint16_t MaskPort = 0x21;
inline constexpr uint8_t EndOfInterrupt = 0x20;
inline constexpr uint8_t FirstIrqVector = 8;
}  // namespace Pic

}  // namespace serial
