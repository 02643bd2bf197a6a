/*
 * Turns the byte stream of a call into what the DTE sees and back. A raw call has no telnet state
 * and its bytes are appended unchanged; on a telnet call each direction runs through libtelnet,
 * which hands its results to one event handler. The handler appends to the caller's vectors
 * through two pointers that are set only while a call into libtelnet is running. start goes first
 * and sends the option offers; the answers that later arrive through fromNetwork switch each
 * direction between binary and NVT coding.
 */
#include "pc/modem/NetworkLink.h"

#include <libtelnet.h>

namespace pc::modem {

namespace {

constexpr uint8_t Cr = 0x0D;
constexpr uint8_t Lf = 0x0A;
constexpr uint8_t Nul = 0x00;

// What we agree to; libtelnet refuses everything not listed.
const telnet_telopt_t Options[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

constexpr const char* TerminalType = "ANSI";

constexpr uint8_t Iac = 0xFF;
constexpr uint8_t Sb = 0xFA;
// WILL, WONT, DO and DONT are the four values 0FBh to 0FEh, so the first and last are enough for a
// range test.
constexpr uint8_t Will = 0xFB;
constexpr uint8_t Dont = 0xFE;
// libtelnet starts inflating after any IAC SB COMPRESS2 ... IAC SE, asked for
// or not; the option byte of such a subnegotiation becomes one libtelnet
// has no handling for, so it is dropped like every other unknown one.
constexpr uint8_t DisarmedOption = 0xFF;

}  // namespace

std::unique_ptr<NetworkLink> NetworkLink::create(LinkProtocol protocol) {
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<NetworkLink> link(new NetworkLink(protocol));
    if (protocol == LinkProtocol::Telnet) {
        // libtelnet keeps the link's address for its events, so the object must not move while the
        // telnet state lives.
        link->m_telnet = telnet_init(Options, &NetworkLink::onEvent, 0, link.get());
        if (link->m_telnet == nullptr) {
            return nullptr;
        }
    }
    return link;
}

NetworkLink::~NetworkLink() {
    if (m_telnet != nullptr) {
        telnet_free(m_telnet);
    }
}

void NetworkLink::start(std::vector<uint8_t>& toNetwork) {
    if (m_telnet == nullptr) {
        return;
    }
    m_toNetwork = &toNetwork;
    // Each offer comes back at once as a send event and lands in toNetwork. The binary flags stay
    // off until the remote answers, so NVT coding applies until then.
    telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(m_telnet, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(m_telnet, TELNET_DO, TELNET_TELOPT_SGA);
    m_toNetwork = nullptr;
}

void NetworkLink::fromNetwork(std::span<const uint8_t> bytes, std::vector<uint8_t>& toDte,
                              std::vector<uint8_t>& toNetwork) {
    if (m_telnet == nullptr) {
        toDte.insert(toDte.end(), bytes.begin(), bytes.end());
        return;
    }
    // The rewrite below needs bytes it may change, and the caller's span is const. The member
    // buffer is reused from one read to the next.
    m_received.assign(bytes.begin(), bytes.end());
    // This must run before telnet_recv, which would otherwise see the compression option byte.
    disarmCompression(m_received);
    m_toDte = &toDte;
    m_toNetwork = &toNetwork;
    telnet_recv(m_telnet, reinterpret_cast<const char*>(m_received.data()), m_received.size());
    m_toDte = nullptr;
    m_toNetwork = nullptr;
}

void NetworkLink::fromDte(std::span<const uint8_t> bytes, std::vector<uint8_t>& toNetwork) {
    if (m_telnet == nullptr) {
        toNetwork.insert(toNetwork.end(), bytes.begin(), bytes.end());
        return;
    }
    m_toNetwork = &toNetwork;
    // In both branches telnet_send doubles each 0FFh; only the CR rule differs.
    if (m_localBinary) {
        telnet_send(m_telnet, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } else {
        // NVT: a CR not followed by LF goes as CR NUL.
        size_t start = 0;
        // Sends in runs that end at a bare CR, each followed by a NUL. For 41 0D 42 the run 41 0D
        // goes out at i = 1, then 00, and the tail 42 after the loop. A CR that ends the span
        // counts as bare, because the next byte is not known yet.
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == Cr && (i + 1 >= bytes.size() || bytes[i + 1] != Lf)) {
                telnet_send(m_telnet, reinterpret_cast<const char*>(bytes.data() + start),
                            i + 1 - start);
                const char nul = 0;
                telnet_send(m_telnet, &nul, 1);
                start = i + 1;
            }
        }
        telnet_send(m_telnet, reinterpret_cast<const char*>(bytes.data() + start),
                    bytes.size() - start);
    }
    m_toNetwork = nullptr;
}

void NetworkLink::onEvent(telnet_t*, telnet_event_t* event, void* self) {
    static_cast<NetworkLink*>(self)->event(*event);
}

// Runs inside telnet_negotiate, telnet_recv and telnet_send, so whatever it appends keeps the
// order in which libtelnet produced it.
void NetworkLink::event(const telnet_event_t& event) {
    switch (event.type) {
        case TELNET_EV_DATA:
            receivedData({reinterpret_cast<const uint8_t*>(event.data.buffer), event.data.size});
            break;
        case TELNET_EV_SEND:
            if (m_toNetwork != nullptr) {
                const auto* data = reinterpret_cast<const uint8_t*>(event.data.buffer);
                m_toNetwork->insert(m_toNetwork->end(), data, data + event.data.size);
            }
            break;
        case TELNET_EV_WILL:
            if (event.neg.telopt == TELNET_TELOPT_BINARY) {
                m_remoteBinary = true;
                // The flag is not updated while the remote is binary. A CR remembered from before
                // the switch would otherwise swallow a genuine NUL after a later return to NVT.
                m_afterCr = false;
            }
            break;
        case TELNET_EV_WONT:
            if (event.neg.telopt == TELNET_TELOPT_BINARY) {
                m_remoteBinary = false;
            }
            break;
        case TELNET_EV_DO:
            if (event.neg.telopt == TELNET_TELOPT_BINARY) {
                // DO from the remote permits our side to send binary, while WILL above speaks for
                // the remote's own sending. The two directions can differ.
                m_localBinary = true;
            } else if (event.neg.telopt == TELNET_TELOPT_NAWS) {
                sendNaws();
            }
            break;
        case TELNET_EV_DONT:
            if (event.neg.telopt == TELNET_TELOPT_BINARY) {
                m_localBinary = false;
            }
            break;
        case TELNET_EV_TTYPE:
            if (event.ttype.cmd == TELNET_TTYPE_SEND) {
                telnet_ttype_is(m_telnet, TerminalType);
            }
            break;
        default:
            // Commands (GA, NOP, AYT ...), other subnegotiations and
            // malformed sequences are dropped.
            break;
    }
}

void NetworkLink::receivedData(std::span<const uint8_t> bytes) {
    if (m_toDte == nullptr) {
        return;
    }
    if (m_remoteBinary) {
        m_toDte->insert(m_toDte->end(), bytes.begin(), bytes.end());
        return;
    }
    for (const uint8_t byte : bytes) {
        // The previous byte's state is kept in a member, so a CR at the end of one read still
        // removes a NUL at the start of the next. 0D 00 0D 0A reaches the DTE as 0D 0D 0A.
        const bool afterCr = m_afterCr;
        m_afterCr = byte == Cr;
        if (afterCr && byte == Nul) {
            continue;  // CR NUL is a bare CR
        }
        m_toDte->push_back(byte);
    }
}

// Follows the stream as libtelnet reads it: an IAC not doubled starts a
// command, inside a subnegotiation as well; WILL, WONT, DO, DONT and SB take
// the next byte as their option whatever it is.
void NetworkLink::disarmCompression(std::span<uint8_t> bytes) {
    // The scan state outlives the call, so a command split over two reads is still followed. FF FA
    // 56 becomes FF FA FF, while in FF FF FA 56 the doubled FF is data and nothing changes.
    for (uint8_t& byte : bytes) {
        switch (m_scan) {
            case CommandScan::Data:
                if (byte == Iac) {
                    m_scan = CommandScan::Iac;
                }
                break;
            case CommandScan::Iac:
                if (byte == Sb) {
                    m_scan = CommandScan::SubOption;
                } else if (byte >= Will && byte <= Dont) {
                    m_scan = CommandScan::Option;
                } else {
                    m_scan = CommandScan::Data;
                }
                break;
            case CommandScan::Option:
                // The option byte is skipped unseen; an option of 0FFh would otherwise be taken
                // for the start of a new command.
                m_scan = CommandScan::Data;
                break;
            case CommandScan::SubOption:
                if (byte == TELNET_TELOPT_COMPRESS2) {
                    byte = DisarmedOption;
                }
                m_scan = CommandScan::Data;
                break;
        }
    }
}

void NetworkLink::sendNaws() {
    // Width, then height, each with its high byte first: 80 x 24 goes as 00 50 00 18.
    const char size[4] = {
        static_cast<char>(WindowColumns >> 8),
        static_cast<char>(WindowColumns & 0xFF),
        static_cast<char>(WindowRows >> 8),
        static_cast<char>(WindowRows & 0xFF),
    };
    telnet_subnegotiation(m_telnet, TELNET_TELOPT_NAWS, size, sizeof size);
}

}  // namespace pc::modem
