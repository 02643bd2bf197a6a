#pragma once
// The modem process's poll loop: cable clients on a Unix socket (the most
// recently attached one is the DTE), the call's TCP socket through a
// NetworkLink, an outgoing call being dialled, and the TCP listener that
// rings for incoming callers. All decisions are the ModemMachine's; this
// file moves bytes and applies its actions.

#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pc/modem/Fd.h"
#include "pc/modem/ModemConfig.h"
#include "pc/modem/ModemMachine.h"
#include "pc/modem/NetworkLink.h"
#include "pc/modem/OutgoingCall.h"
#include "pc/serial/CableCodec.h"

struct pollfd;

namespace pc::modem {

struct ServerOptions {
    ModemConfig config;
    // How long the modem stays with no program attached and no call up.
    int64_t lingerMs = 5000;
};

class ModemServer {
public:
    ModemServer(ServerOptions options, Fd cableListener);
    ~ModemServer();
    ModemServer(const ModemServer&) = delete;
    ModemServer& operator=(const ModemServer&) = delete;

    // Runs until the modem is no longer needed or stop becomes non-zero.
    void run(const volatile std::sig_atomic_t& stop);

    // Queue limits (bytes) that drive flow control.
    static constexpr size_t DteHighWater = 64 * 1024;        // stop reading the network
    static constexpr size_t DteHardLimit = 256 * 1024;       // drop echo and results
    static constexpr size_t ClientOutHighWater = 64 * 1024;  // stop framing toward a client
    static constexpr size_t NetworkHighWater = 64 * 1024;    // drop CTS
    static constexpr size_t NetworkLowWater = 16 * 1024;     // raise CTS again
    static constexpr size_t NetworkHardLimit = 256 * 1024;   // stop reading the DTE

private:
    struct Client;
    struct Watch;

    [[nodiscard]] int64_t pollTimeoutMs(int64_t nowMs) const;
    void buildPollSet(std::vector<pollfd>& fds, std::vector<Watch>& watches) const;
    void handle(const Watch& watch, short revents, int64_t nowMs);

    void acceptClient();
    void readClient(Client& client, int64_t nowMs);
    void writeClient(Client& client);
    void dropClosedClients();
    [[nodiscard]] Client* activeClient() const;
    void clientLines(Client& client, uint8_t lines, int64_t nowMs);

    void dialProgress(int64_t nowMs);
    void readCall(int64_t nowMs);
    void writeCall(int64_t nowMs);
    void remoteHungUp(int64_t nowMs);
    void callLost(int64_t nowMs);
    void closeCall();
    void startCall(Fd socket, LinkProtocol protocol);
    void acceptCaller(int64_t nowMs);
    void updateListener();

    void apply(ModemOutput& out, int64_t nowMs);
    void applyAction(const ModemAction& action, int64_t nowMs);
    void dial(const std::string& dialString, int64_t nowMs);
    void pumpToDte();
    void updateLines();
    [[nodiscard]] uint8_t dceLines() const;

    ServerOptions m_options;
    ModemMachine m_machine;
    Fd m_cableListener;
    std::vector<std::unique_ptr<Client>> m_clients;  // last one is the DTE

    Fd m_call;
    std::unique_ptr<NetworkLink> m_link;
    std::vector<uint8_t> m_toNetwork;
    size_t m_toNetworkSent = 0;
    std::vector<uint8_t> m_toDte;
    bool m_ctsOn = true;
    // When the carrier came up (steady ms), told to every client with DCD so
    // that a program attaching later learns the call's age.
    std::optional<int64_t> m_carrierSinceMs;

    std::unique_ptr<OutgoingCall> m_outgoing;
    LinkProtocol m_dialProtocol = LinkProtocol::Telnet;

    Fd m_tcpListener;
    Fd m_incoming;
    int64_t m_listenRetryMs = 0;

    std::optional<int64_t> m_idleSinceMs;
};

}  // namespace pc::modem
