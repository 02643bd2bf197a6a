/*
 * Puts the messages between a parent and a child program into bytes, takes them apart again, and
 * carries them over a socket with an optional file descriptor beside them. Writer starts with the
 * type byte and appends fields; Reader walks the payload after that byte and remembers a failure,
 * so a caller can read a run of fields and test ok once. encodeHello and decodeHello must keep the
 * same fields in the same order and widths, since nothing in the bytes names them.
 */
#include "pc/exec/ChannelWire.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace pc::exec::channel {

Writer& Writer::u8(uint8_t value) {
    m_bytes.push_back(value);
    return *this;
}

Writer& Writer::u16(uint16_t value) {
    m_bytes.push_back(static_cast<uint8_t>(value));
    m_bytes.push_back(static_cast<uint8_t>(value >> 8));
    return *this;
}

Writer& Writer::u32(uint32_t value) {
    // The low half goes first, so 0x12345678 is sent as 78 56 34 12.
    u16(static_cast<uint16_t>(value));
    return u16(static_cast<uint16_t>(value >> 16));
}

Writer& Writer::text(std::string_view value) {
    // The length field has 16 bits, so longer text is cut to 65535 bytes and the count still
    // matches what follows.
    const size_t length = std::min<size_t>(value.size(), 0xFFFF);
    u16(static_cast<uint16_t>(length));
    m_bytes.insert(m_bytes.end(), value.begin(),
                   value.begin() + static_cast<std::ptrdiff_t>(length));
    return *this;
}

Writer& Writer::registers(const Registers& regs) {
    // This order is the wire format and must match Reader::registers.
    for (const uint16_t word :
         {regs.ax, regs.bx, regs.cx, regs.dx, regs.si, regs.di, regs.bp, regs.ds, regs.es}) {
        u16(word);
    }
    return u8(regs.carry ? 1 : 0);
}

std::span<const uint8_t> Reader::take(size_t count) {
    // m_at never passes the end, so the subtraction cannot wrap. A failure lasts: later reads come
    // back empty too, even if their bytes are there.
    if (!m_ok || m_bytes.size() - m_at < count) {
        m_ok = false;
        return {};
    }
    const auto out = m_bytes.subspan(m_at, count);
    m_at += count;
    return out;
}

uint8_t Reader::u8() {
    const auto bytes = take(1);
    // The 0 of a failed read looks like real data; only ok() tells them apart.
    return bytes.empty() ? 0 : bytes[0];
}

uint16_t Reader::u16() {
    const auto bytes = take(2);
    return bytes.empty() ? 0 : static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t Reader::u32() {
    // Reading the low half in its own statement fixes the order. Within one expression the two
    // calls could run either way round and swap the halves.
    const uint32_t low = u16();
    return low | static_cast<uint32_t>(u16()) << 16;
}

std::string Reader::text() {
    const uint16_t length = u16();
    // A length beyond the end of the payload fails the reader and gives an empty string.
    const auto bytes = take(length);
    return std::string(bytes.begin(), bytes.end());
}

Registers Reader::registers() {
    Registers regs;
    for (uint16_t* word : {&regs.ax, &regs.bx, &regs.cx, &regs.dx, &regs.si, &regs.di, &regs.bp,
                           &regs.ds, &regs.es}) {
        *word = u16();
    }
    regs.carry = u8() != 0;
    return regs;
}

std::vector<uint8_t> encodeHello(const ParentState& state) {
    Writer out(MessageType::Hello);
    out.u16(state.date.year).u8(state.date.month).u8(state.date.day).u8(state.date.weekday);
    out.u8(state.time.hour).u8(state.time.minute).u8(state.time.second).u8(state.time.hundredths);
    out.u8(state.keyFlags).u8(state.picMask).u8(static_cast<uint8_t>(state.currentDrive));
    out.u8(static_cast<uint8_t>(state.drives.size()));
    for (const DriveState& drive : state.drives) {
        out.u8(static_cast<uint8_t>(drive.letter)).text(drive.hostPath).text(drive.directory);
    }
    // This flag tells the decoder whether port fields follow; without a port it is the last byte.
    out.u8(state.port ? 1 : 0);
    if (state.port) {
        const serial::Uart::Options& o = state.port->options;
        const serial::UartState& u = state.port->uart;
        out.u16(o.base).u8(static_cast<uint8_t>(o.irq));
        out.u8(o.kind == serial::UartKind::Ns16550A ? 1 : 0).u8(o.paced ? 1 : 0);
        out.u8(u.ier).u8(u.lcr).u8(u.mcr).u8(u.scratch).u8(u.fcr).u16(u.divisor);
        out.u8(u.mcrWritten ? 1 : 0).u8(u.lineInputs);
    }
    return out.bytes();
}

std::optional<ParentState> decodeHello(std::span<const uint8_t> payload) {
    Reader in(payload);
    ParentState state;
    state.date.year = in.u16();
    state.date.month = in.u8();
    state.date.day = in.u8();
    state.date.weekday = in.u8();
    state.time.hour = in.u8();
    state.time.minute = in.u8();
    state.time.second = in.u8();
    state.time.hundredths = in.u8();
    state.keyFlags = in.u8();
    state.picMask = in.u8();
    state.currentDrive = static_cast<char>(in.u8());
    const uint8_t drives = in.u8();
    // Testing ok() stops at the first short read, so a count of 255 in a cut payload does not add
    // 255 blank drives. The drive being read at that point is still added, but the check at the
    // end discards the whole state.
    for (uint8_t i = 0; i < drives && in.ok(); ++i) {
        DriveState drive;
        drive.letter = static_cast<char>(in.u8());
        drive.hostPath = in.text();
        drive.directory = in.text();
        state.drives.push_back(std::move(drive));
    }
    if (in.u8() != 0) {
        PortState port;
        port.options.base = in.u16();
        // Keeps the number within 0 to 15: a byte of 0x13 becomes 3.
        port.options.irq = in.u8() & 0x0F;
        port.options.kind = in.u8() != 0 ? serial::UartKind::Ns16550A : serial::UartKind::Ns8250;
        port.options.paced = in.u8() != 0;
        port.uart.ier = in.u8();
        port.uart.lcr = in.u8();
        port.uart.mcr = in.u8();
        port.uart.scratch = in.u8();
        port.uart.fcr = in.u8();
        port.uart.divisor = in.u16();
        port.uart.mcrWritten = in.u8() != 0;
        port.uart.lineInputs = in.u8();
        state.port = port;
    }
    // One test covers all the reads above. Bytes left over after the last field are not an error.
    if (!in.ok()) {
        return std::nullopt;
    }
    return state;
}

bool sendMessage(int socket, const std::vector<uint8_t>& message, int descriptor) {
    // iovec has no const form; sendmsg only reads through the pointer.
    iovec part{const_cast<uint8_t*>(message.data()), message.size()};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    // The buffer is aligned for cmsghdr because CMSG_FIRSTHDR returns a pointer of that type into
    // it.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (descriptor >= 0) {
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* passed = CMSG_FIRSTHDR(&header);
        passed->cmsg_level = SOL_SOCKET;
        passed->cmsg_type = SCM_RIGHTS;
        passed->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(passed), &descriptor, sizeof(int));
    }
    for (;;) {
        // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE, which by default
        // ends the process. A call interrupted by a signal is simply made again.
        const ssize_t sent = ::sendmsg(socket, &header, MSG_NOSIGNAL);
        if (sent >= 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

ReceiveResult receiveMessage(int socket, bool wait, Message& out) {
    std::vector<uint8_t> buffer(MaxMessage);
    for (;;) {
        iovec part{buffer.data(), buffer.size()};
        // The header is built anew on each round because recvmsg overwrites its length fields with
        // what it received.
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        // MSG_CMSG_CLOEXEC marks a received descriptor close-on-exec as it arrives, leaving no gap
        // in which another thread could start a program that inherits it.
        const ssize_t got =
            ::recvmsg(socket, &header, MSG_CMSG_CLOEXEC | (wait ? 0 : MSG_DONTWAIT));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // With wait false an empty socket reports EAGAIN, which is no failure; other errors
            // are treated as a closed channel.
            return errno == EAGAIN || errno == EWOULDBLOCK ? ReceiveResult::Nothing
                                                           : ReceiveResult::Closed;
        }
        if (got == 0) {
            return ReceiveResult::Closed;
        }
        // The descriptor gets an owner before the type is checked, so it has one even when the
        // message is skipped.
        Fd descriptor;
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
                c->cmsg_len >= CMSG_LEN(sizeof(int))) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(c), sizeof(int));
                descriptor.reset(fd);
            }
        }
        const uint8_t type = buffer[0];
        if (type < static_cast<uint8_t>(MessageType::Hello) ||
            type > static_cast<uint8_t>(MessageType::Key)) {
            continue;  // not ours: skipped whole
        }
        out.type = static_cast<MessageType>(type);
        // got includes the type byte, so a message of one byte has an empty payload.
        out.payload.assign(buffer.begin() + 1, buffer.begin() + got);
        out.descriptor = std::move(descriptor);
        return ReceiveResult::Message;
    }
}

}  // namespace pc::exec::channel
