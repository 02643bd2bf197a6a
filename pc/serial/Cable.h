#pragma once
// The cable between a UART (DTE side) and what is attached to it (the modem
// process or a test peer, DCE side): a Unix stream socket carrying frames
//
//   offset size meaning
//   0      1    FrameType
//   1      2    payload length, little endian (0..65535)
//   3      n    payload
//
// Data frames carry line bytes in order. Lines frames carry one byte of
// control-line state, sent whenever it changes (the DCE also once on
// connect; the DTE first when its program writes the modem control register,
// so that until then the DCE keeps the lines as it last knew them and a call
// held up with DTR survives a program ending and the next one starting):
//   DTE -> DCE: bit 0 DTR, bit 1 RTS, bit 2 break
//   DCE -> DTE: bit 0 CTS, bit 1 DSR, bit 2 DCD, bit 3 RI
// Settings frames (DTE -> DCE) carry the programmed line: rate in bit/s
// (4 bytes LE), data bits, parity (0 none, 1 odd, 2 even, 3 mark, 4 space),
// stop bits. CallAge frames (DCE -> DTE) carry how long the call has lasted,
// in milliseconds (4 bytes LE), with every Lines frame that has DCD on: a
// program that attaches to a call a modem kept up learns when it began.
// Flow control is real: a DCE that sees RTS low stops sending
// Data frames; a DCE whose buffer toward the network is full drops CTS; and
// neither side reads more from the socket than it can hold, so socket
// back-pressure does the rest.

#include <cstdint>

namespace pc::cable {

enum class FrameType : uint8_t {
    Data = 0x01,
    Lines = 0x02,
    Settings = 0x03,
    CallAge = 0x04,
};

inline constexpr int HeaderBytes = 3;
inline constexpr uint32_t MaxPayload = 65535;

namespace DteLine {
inline constexpr uint8_t Dtr = 0x01;
inline constexpr uint8_t Rts = 0x02;
inline constexpr uint8_t Break = 0x04;
}  // namespace DteLine

namespace DceLine {
inline constexpr uint8_t Cts = 0x01;
inline constexpr uint8_t Dsr = 0x02;
inline constexpr uint8_t Dcd = 0x04;
inline constexpr uint8_t Ri = 0x08;
}  // namespace DceLine

}  // namespace pc::cable
