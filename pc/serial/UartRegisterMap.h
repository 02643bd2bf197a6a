#pragma once
// Register map of the 8250 / 16550A UART (National Semiconductor PC16550D
// datasheet), as offsets from the port's base address and named bits.
//
//   offset  DLAB  read                          write
//   0       0     RBR receiver buffer            THR transmitter holding
//   0       1     DLL divisor latch low          DLL
//   1       0     IER interrupt enable           IER
//   1       1     DLM divisor latch high         DLM
//   2       -     IIR interrupt identification   FCR FIFO control (16550A)
//   3       -     LCR line control               LCR
//   4       -     MCR modem control              MCR
//   5       -     LSR line status                (factory test)
//   6       -     MSR modem status               (read only)
//   7       -     SCR scratch                    SCR
//
// The divisor divides the 1.8432 MHz clock by 16: rate = 115200 / divisor.

#include <cstdint>

namespace pc::uart {

inline constexpr uint16_t RegisterCount = 8;
inline constexpr uint32_t DivisorClock = 115200;

namespace Register {
inline constexpr uint16_t Data = 0;             // RBR / THR, DLL with DLAB
inline constexpr uint16_t InterruptEnable = 1;  // IER, DLM with DLAB
inline constexpr uint16_t InterruptId = 2;      // IIR read, FCR write
inline constexpr uint16_t LineControl = 3;
inline constexpr uint16_t ModemControl = 4;
inline constexpr uint16_t LineStatus = 5;
inline constexpr uint16_t ModemStatus = 6;
inline constexpr uint16_t Scratch = 7;
}  // namespace Register

namespace InterruptEnable {
inline constexpr uint8_t ReceivedDataAvailable = 0x01;
inline constexpr uint8_t TransmitterHoldingEmpty = 0x02;
inline constexpr uint8_t ReceiverLineStatus = 0x04;
inline constexpr uint8_t ModemStatus = 0x08;
inline constexpr uint8_t Mask = 0x0F;
}  // namespace InterruptEnable

namespace InterruptId {
inline constexpr uint8_t NonePending = 0x01;
inline constexpr uint8_t ModemStatus = 0x00;
inline constexpr uint8_t TransmitterHoldingEmpty = 0x02;
inline constexpr uint8_t ReceivedDataAvailable = 0x04;
inline constexpr uint8_t ReceiverLineStatus = 0x06;
inline constexpr uint8_t CharacterTimeout = 0x0C;
inline constexpr uint8_t FifosEnabled = 0xC0;
}  // namespace InterruptId

namespace FifoControl {
inline constexpr uint8_t Enable = 0x01;
inline constexpr uint8_t ClearReceive = 0x02;
inline constexpr uint8_t ClearTransmit = 0x04;
inline constexpr uint8_t DmaMode = 0x08;
inline constexpr uint8_t TriggerMask = 0xC0;
inline constexpr int TriggerShift = 6;
inline constexpr uint8_t TriggerLevels[4] = {1, 4, 8, 14};
}  // namespace FifoControl

namespace LineControl {
inline constexpr uint8_t WordLengthMask = 0x03;  // 00 = 5 bits .. 11 = 8 bits
inline constexpr uint8_t TwoStopBits = 0x04;     // 1.5 with 5-bit words
inline constexpr uint8_t ParityEnable = 0x08;
inline constexpr uint8_t EvenParity = 0x10;
inline constexpr uint8_t StickParity = 0x20;
inline constexpr uint8_t Break = 0x40;
inline constexpr uint8_t DivisorLatchAccess = 0x80;
}  // namespace LineControl

namespace ModemControl {
inline constexpr uint8_t Dtr = 0x01;
inline constexpr uint8_t Rts = 0x02;
inline constexpr uint8_t Out1 = 0x04;
inline constexpr uint8_t Out2 = 0x08;  // gates the interrupt output on a PC
inline constexpr uint8_t Loopback = 0x10;
inline constexpr uint8_t Mask = 0x1F;
}  // namespace ModemControl

namespace LineStatus {
inline constexpr uint8_t DataReady = 0x01;
inline constexpr uint8_t OverrunError = 0x02;
inline constexpr uint8_t ParityError = 0x04;
inline constexpr uint8_t FramingError = 0x08;
inline constexpr uint8_t BreakInterrupt = 0x10;
inline constexpr uint8_t TransmitterHoldingEmpty = 0x20;
inline constexpr uint8_t TransmitterEmpty = 0x40;
inline constexpr uint8_t ErrorInReceiverFifo = 0x80;
inline constexpr uint8_t Errors = OverrunError | ParityError | FramingError | BreakInterrupt;
}  // namespace LineStatus

namespace ModemStatus {
inline constexpr uint8_t DeltaClearToSend = 0x01;
inline constexpr uint8_t DeltaDataSetReady = 0x02;
inline constexpr uint8_t TrailingEdgeRingIndicator = 0x04;
inline constexpr uint8_t DeltaDataCarrierDetect = 0x08;
inline constexpr uint8_t ClearToSend = 0x10;
inline constexpr uint8_t DataSetReady = 0x20;
inline constexpr uint8_t RingIndicator = 0x40;
inline constexpr uint8_t DataCarrierDetect = 0x80;
inline constexpr uint8_t Deltas = 0x0F;
}  // namespace ModemStatus

}  // namespace pc::uart
