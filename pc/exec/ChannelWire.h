#pragma once
// The channel between a child of the virtual PC (a second program linking
// pc/, started with DOS function 4Bh) and its parent: one Unix socket pair
// of type SOCK_SEQPACKET, so each message arrives whole. The child finds its
// end as the descriptor ChannelVariable names. Messages are a type byte and
// a payload, numbers little endian; descriptors travel beside a message
// (SCM_RIGHTS).
//
//   type       from    payload                                  descriptor
//   Hello      parent  ParentState (below)                      the line's socket, if a port
//   Attach     child   u32 bytes of conventional memory         its memfd
//   Interrupt  child   u8 vector, Registers                     -
//   FarCall    child   u16 offset, u16 segment                  -
//   Reply      parent  u8 served (0/1), Registers               -
//   Line       child   u8 1 take the line, 0 give it back       -
//   Key        parent  u8 character, u8 scan code               -
//
// Registers: ax bx cx dx si di bp ds es (u16 each), then carry (u8).
// Interrupt, FarCall and Line each get one Reply; the child sends the next
// request only after it.
//
// ParentState:
//   u16 year, u8 month, u8 day, u8 weekday,
//   u8 hour, u8 minute, u8 second, u8 hundredths      the clock now
//   u8 shift flags                                    keyboard
//   u8 8259 mask
//   u8 current drive letter
//   u8 drive count, each: u8 letter, text host path, text current directory
//   u8 port present (0/1); if 1:
//     u16 base, u8 irq, u8 kind (0 8250, 1 16550A), u8 paced,
//     u8 IER, u8 LCR, u8 MCR, u8 scratch, u8 FCR, u16 divisor,
//     u8 MCR written, u8 the far end's lines
// Texts are a u16 length and the bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/Clock.h"
#include "pc/Keyboard.h"
#include "pc/Registers.h"
#include "pc/exec/HostProcess.h"
#include "pc/serial/Uart.h"

namespace pc::exec::channel {

// Names the child's end of the channel (a descriptor number).
inline constexpr std::string_view ChannelVariable = "KAVRO_PC_CHANNEL";
// The descriptor the parent passes it as.
inline constexpr int ChildDescriptor = 3;
// The longest message either side sends.
inline constexpr size_t MaxMessage = 64 * 1024;

enum class MessageType : uint8_t {
    Hello = 0x01,
    Attach = 0x02,
    Interrupt = 0x03,
    FarCall = 0x04,
    Reply = 0x05,
    Line = 0x06,
    Key = 0x07,
};

struct DriveState {
    char letter = 'C';
    std::string hostPath;
    std::string directory;  // without drive and leading "\"
    bool operator==(const DriveState&) const = default;
};

struct PortState {
    serial::Uart::Options options;
    serial::UartState uart;
};

struct ParentState {
    DosDate date;
    DosTime time;
    uint8_t keyFlags = 0;
    uint8_t picMask = 0xB8;
    char currentDrive = 'C';
    std::vector<DriveState> drives;
    std::optional<PortState> port;
};

// Builds one message.
class Writer {
public:
    explicit Writer(MessageType type) { m_bytes.push_back(static_cast<uint8_t>(type)); }
    Writer& u8(uint8_t value);
    Writer& u16(uint16_t value);
    Writer& u32(uint32_t value);
    Writer& text(std::string_view value);
    Writer& registers(const Registers& regs);
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// Reads one message's payload; a read past its end fails the whole reader.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> payload) : m_bytes(payload) {}
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    std::string text();
    Registers registers();
    [[nodiscard]] bool ok() const { return m_ok; }

private:
    std::span<const uint8_t> take(size_t count);
    std::span<const uint8_t> m_bytes;
    size_t m_at = 0;
    bool m_ok = true;
};

std::vector<uint8_t> encodeHello(const ParentState& state);
[[nodiscard]] std::optional<ParentState> decodeHello(std::span<const uint8_t> payload);

struct Message {
    MessageType type{};
    std::vector<uint8_t> payload;
    Fd descriptor;  // passed beside it, if any
};

// Sends one message (with a descriptor to pass, or -1); false when the
// other side is gone. Blocks while the socket is full.
bool sendMessage(int socket, const std::vector<uint8_t>& message, int descriptor = -1);

enum class ReceiveResult : uint8_t { Message, Nothing, Closed };
// Receives one message; with wait false returns Nothing when none is
// there. Messages of no known type or without a type are skipped.
ReceiveResult receiveMessage(int socket, bool wait, Message& out);

}  // namespace pc::exec::channel
