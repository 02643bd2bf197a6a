#pragma once
// An outgoing TCP call in progress: the name is looked up on a helper thread
// (getaddrinfo blocks), then each address is tried with a non-blocking
// connect. The poll loop watches pollFd() for pollEvents() and calls
// progress(); the deadline (S7) is the modem machine's business.

#include <poll.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/modem/Fd.h"
#include "pc/modem/ModemMachine.h"

struct addrinfo;

namespace pc::modem {

class OutgoingCall {
public:
    OutgoingCall(const std::string& host, uint16_t port);
    ~OutgoingCall();
    OutgoingCall(const OutgoingCall&) = delete;
    OutgoingCall& operator=(const OutgoingCall&) = delete;

    [[nodiscard]] int pollFd() const;
    [[nodiscard]] short pollEvents() const {
        return m_state == State::Resolving ? POLLIN : POLLOUT;
    }
    void progress();

    // Set once the call has connected or failed.
    [[nodiscard]] std::optional<DialOutcome> outcome() const { return m_outcome; }
    // The connected socket, after outcome() == Connected.
    [[nodiscard]] Fd takeSocket() { return std::move(m_socket); }

    struct Lookup;

private:
    enum class State : uint8_t { Resolving, Connecting, Finished };

    void tryNextAddress();
    void finish(DialOutcome outcome);

    State m_state = State::Resolving;
    std::shared_ptr<Lookup> m_lookup;
    addrinfo* m_addresses = nullptr;
    addrinfo* m_next = nullptr;
    bool m_sawRefusal = false;
    bool m_madeSocket = false;
    Fd m_socket;
    std::optional<DialOutcome> m_outcome;
};

}  // namespace pc::modem
