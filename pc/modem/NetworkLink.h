#pragma once
// The byte stream of a call, between the modem and the network: raw TCP
// passes bytes as they are; telnet (RFC 854) runs through libtelnet with
// BINARY both ways (so every byte of a transfer passes, 0FFh doubled on the
// wire), SGA, the remote's ECHO accepted, TTYPE "ANSI", NAWS 80 x 24, and
// every other option refused. While a direction is not binary, CR travels as
// CR NUL or CR LF, as NVT wants.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "pc/modem/DialTarget.h"

struct telnet_t;
union telnet_event_t;

namespace pc::modem {

class NetworkLink {
public:
    // nullptr only when libtelnet cannot allocate its state.
    [[nodiscard]] static std::unique_ptr<NetworkLink> create(LinkProtocol protocol);
    ~NetworkLink();
    NetworkLink(const NetworkLink&) = delete;
    NetworkLink& operator=(const NetworkLink&) = delete;

    // The option offers that open a telnet call.
    void start(std::vector<uint8_t>& toNetwork);
    // Received bytes: line data to the DTE, negotiation replies to the network.
    void fromNetwork(std::span<const uint8_t> bytes, std::vector<uint8_t>& toDte,
                     std::vector<uint8_t>& toNetwork);
    // DTE bytes, encoded for the network.
    void fromDte(std::span<const uint8_t> bytes, std::vector<uint8_t>& toNetwork);

    [[nodiscard]] LinkProtocol protocol() const { return m_protocol; }
    [[nodiscard]] bool remoteBinary() const { return m_remoteBinary; }
    [[nodiscard]] bool localBinary() const { return m_localBinary; }

    static constexpr uint16_t WindowColumns = 80;
    static constexpr uint16_t WindowRows = 24;

private:
    explicit NetworkLink(LinkProtocol protocol) : m_protocol(protocol) {}
    static void onEvent(telnet_t* telnet, telnet_event_t* event, void* self);
    void event(const telnet_event_t& event);
    void receivedData(std::span<const uint8_t> bytes);
    void sendNaws();
    void disarmCompression(std::span<uint8_t> bytes);

    LinkProtocol m_protocol;
    telnet_t* m_telnet = nullptr;
    bool m_remoteBinary = false;
    bool m_localBinary = false;
    bool m_afterCr = false;  // last received byte was a CR (remote not binary)
    // Where the received stream stands for telnet commands, to find the
    // option byte of every subnegotiation (see disarmCompression).
    enum class CommandScan : uint8_t { Data, Iac, Option, SubOption };
    CommandScan m_scan = CommandScan::Data;
    std::vector<uint8_t> m_received;
    // Where the event handler puts bytes during one call into libtelnet.
    std::vector<uint8_t>* m_toDte = nullptr;
    std::vector<uint8_t>* m_toNetwork = nullptr;
};

}  // namespace pc::modem
