/*
 * Connects ModemMachine to real sockets in one poll loop: programs on the cable socket, one
 * network call, a dial in progress and a listener for callers. Client frames are decoded and fed
 * to the machine, and its data passes through m_link into m_toNetwork; bytes from the call pass
 * through m_link into m_toDte and are framed for the active client. Each ModemOutput the machine
 * fills has to go through apply, or its replies and actions are lost. Queue sizes steer what is
 * polled and whether CTS is on, which holds back whichever side is too fast.
 */
#include "pc/modem/ModemServer.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <cstdio>

#include "pc/modem/Sockets.h"

namespace pc::modem {

namespace {

constexpr size_t ReadChunk = 64 * 1024;
// Bounds each wait, so a stop flag set just before poll, or a listener retry that is due, is
// noticed within about a second.
constexpr int64_t MaxPollMs = 1000;
constexpr int64_t ListenRetryMs = 5000;

// A steady clock, so setting the system time cannot shift ring, guard or dial deadlines.
int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Sends what it can of buffer from sent on; false when the peer is gone.
bool sendSome(int fd, std::vector<uint8_t>& buffer, size_t& sent) {
    while (sent < buffer.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE, and
        // MSG_DONTWAIT keeps a slow peer from stalling the loop.
        const ssize_t n = send(fd, buffer.data() + sent, buffer.size() - sent,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A full socket is no failure: the rest stays in buffer until POLLOUT is reported.
            break;
        }
        return false;
    }
    if (sent == buffer.size()) {
        buffer.clear();
        // The sent prefix is erased only once it is over half the buffer, so large queues are not
        // shifted on each small send. Of 100 bytes, 40 sent leaves the buffer as it is with sent
        // at 40; 60 sent leaves 40 bytes and sent at 0.
        sent = 0;
    } else if (sent > buffer.size() / 2) {
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(sent));
        sent = 0;
    }
    return true;
}

}  // namespace

// One attached program. When its socket fails, closed is set and the object stays until
// dropClosedClients, because the Watch entries of the current round hold raw pointers to it.
struct ModemServer::Client {
    Fd fd;
    pc::cable::FrameDecoder decoder;
    std::vector<uint8_t> out;
    // Bytes of out before this index are already sent; it never exceeds out.size(), or pending()
    // would wrap round.
    size_t outSent = 0;
    bool linesKnown = false;
    // Until the first Lines frame a client is taken to have DTR and RTS on.
    uint8_t lines = pc::cable::DteLine::Dtr | pc::cable::DteLine::Rts;
    // -1 matches no line byte, so a new client gets a first report whatever the lines are.
    int linesSent = -1;
    bool closed = false;

    [[nodiscard]] size_t pending() const { return out.size() - outSent; }
    [[nodiscard]] bool rts() const { return (lines & pc::cable::DteLine::Rts) != 0; }
};

enum class WatchKind : uint8_t { CableListener, Client, OutgoingCall, Call, TcpListener, Incoming };

// Says what the pollfd at the same index stands for. The client pointer holds for one round only;
// the list is rebuilt before each poll.
struct ModemServer::Watch {
    WatchKind kind;
    Client* client = nullptr;
};

// The machine is set up from m_options, since the options parameter has been moved from by then;
// m_options must therefore be declared before m_machine.
ModemServer::ModemServer(ServerOptions options, Fd cableListener)
    : m_options(std::move(options)),
      m_machine(m_options.config.listen.has_value(), {m_options.config.ringIntervalMs}),
      m_cableListener(std::move(cableListener)) {}

// Defined here, where Client is a complete type, as destroying the owned clients requires.
ModemServer::~ModemServer() = default;

// Each round polls, handles what is ready, and then runs the timed work, so events of a round
// reach the machine before its deadlines are checked. Returns when stop is set, when poll fails,
// or after lingerMs without a client, call or ringing caller.
void ModemServer::run(const volatile std::sig_atomic_t& stop) {
    std::vector<pollfd> fds;
    std::vector<Watch> watches;
    while (stop == 0) {
        int64_t now = steadyMs();
        const bool needed = !m_clients.empty() || m_machine.mode() != ModemMode::Command ||
                            m_machine.ringing();
        if (needed) {
            m_idleSinceMs.reset();
        } else if (!m_idleSinceMs) {
            // The first idle round only notes the time. With lingerMs at 3000 and idleness noted
            // at 10000, the loop returns in the first round at or after 13000.
            m_idleSinceMs = now;
        } else if (now - *m_idleSinceMs >= m_options.lingerMs) {
            return;
        }
        buildPollSet(fds, watches);
        const int ready = poll(fds.data(), fds.size(), static_cast<int>(pollTimeoutMs(now)));
        if (ready < 0 && errno != EINTR) {
            std::perror("kavro-modem: poll");
            return;
        }
        // The wait may have lasted up to MaxPollMs, so the time is taken again before it is used
        // for guard times and deadlines.
        now = steadyMs();
        // After an interrupted poll ready is -1 and no events are handled, but the timed work
        // below still runs.
        for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            if (fds[i].revents != 0) {
                handle(watches[i], fds[i].revents, now);
            }
        }
        // Only now, when no Watch of this round will be used again, may clients be destroyed.
        dropClosedClients();
        ModemOutput out;
        m_machine.tick(now, out);
        apply(out, now);
        updateListener();
        // Also catches an RTS that came back on or a client buffer that drained during this round,
        // neither of which pumps by itself.
        pumpToDte();
        updateLines();
    }
}

// Takes the nearest of the cap, the machine's deadline and the end of the linger time. A deadline
// 250 ms ahead gives 250, and one already past gives 0, because a negative timeout would make poll
// wait without end.
int64_t ModemServer::pollTimeoutMs(int64_t nowMs) const {
    int64_t timeout = MaxPollMs;
    if (const auto deadline = m_machine.nextDeadlineMs()) {
        timeout = std::min(timeout, std::max<int64_t>(0, *deadline - nowMs));
    }
    if (m_idleSinceMs) {
        timeout = std::min(timeout,
                           std::max<int64_t>(0, *m_idleSinceMs + m_options.lingerMs - nowMs));
    }
    return timeout;
}

void ModemServer::buildPollSet(std::vector<pollfd>& fds, std::vector<Watch>& watches) const {
    fds.clear();
    watches.clear();
    auto add = [&](int fd, short events, Watch watch) {
        // Sockets that are not open, or have nothing to wait for, are left out altogether: poll
        // reports hang-ups even when no events are asked for, which would make the loop spin.
        if (fd >= 0 && events != 0) {
            fds.push_back({fd, events, 0});
            watches.push_back(watch);
        }
    };
    add(m_cableListener.get(), POLLIN, {WatchKind::CableListener});
    const Client* active = activeClient();
    for (const auto& client : m_clients) {
        short events = POLLIN;
        // Stops reading a program that ignores CTS once the network queue is over its hard limit.
        // Other clients are still read, as their data is discarded and cannot grow the queue.
        if (client.get() == active && m_toNetwork.size() - m_toNetworkSent > NetworkHardLimit) {
            events = 0;
        }
        if (client->pending() > 0) {
            events |= POLLOUT;
        }
        add(client->fd.get(), events, {WatchKind::Client, client.get()});
    }
    if (m_outgoing) {
        add(m_outgoing->pollFd(), m_outgoing->pollEvents(), {WatchKind::OutgoingCall});
    }
    if (m_call.valid()) {
        // The remote hanging up is watched for also while its data waits in
        // the socket: in command mode, or while the DTE or the network is
        // behind (reading then would only grow the queues).
        short events = POLLRDHUP;
        // The network queue matters for reading too, because m_link may add replies to it while
        // decoding.
        if (m_machine.mode() == ModemMode::Online && m_toDte.size() < DteHighWater &&
            m_toNetwork.size() - m_toNetworkSent < NetworkHardLimit) {
            events |= POLLIN;
        }
        if (m_toNetwork.size() > m_toNetworkSent) {
            events |= POLLOUT;
        }
        add(m_call.get(), events, {WatchKind::Call});
    }
    add(m_tcpListener.get(), POLLIN, {WatchKind::TcpListener});
    // Only the caller's leaving is watched; anything it sends while ringing stays in the socket
    // until the call is answered.
    add(m_incoming.get(), POLLRDHUP, {WatchKind::Incoming});
}

void ModemServer::handle(const Watch& watch, short revents, int64_t nowMs) {
    switch (watch.kind) {
        case WatchKind::CableListener:
            acceptClient();
            return;
        case WatchKind::Client:
            // An earlier event of the same round may have closed this client.
            if (watch.client->closed) {
                return;
            }
            if ((revents & POLLOUT) != 0) {
                writeClient(*watch.client);
            }
            // Hang-ups and errors are sent to the read as well, where recv returns the end or the
            // error and the client is marked closed.
            if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                readClient(*watch.client, nowMs);
            }
            return;
        case WatchKind::OutgoingCall:
            dialProgress(nowMs);
            return;
        case WatchKind::Call:
            if (!m_call.valid()) {
                return;
            }
            if ((revents & POLLOUT) != 0) {
                writeCall(nowMs);
            }
            // Reading comes before hanging up, so data that arrived along with the close is
            // delivered first; a later recv then returns 0 and ends the call.
            if (m_call.valid() && (revents & POLLIN) != 0) {
                readCall(nowMs);
            } else if (m_call.valid() && (revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
                remoteHungUp(nowMs);
            }
            return;
        case WatchKind::TcpListener:
            acceptCaller(nowMs);
            return;
        case WatchKind::Incoming: {
            m_incoming.reset();
            ModemOutput out;
            m_machine.incomingGone(out);
            apply(out, nowMs);
            return;
        }
    }
}

// Accepts until none is waiting, so m_cableListener has to be non-blocking. The newest client goes
// last in the list, which makes it the active one.
void ModemServer::acceptClient() {
    for (;;) {
        Fd fd(accept4(m_cableListener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd.valid()) {
            return;
        }
        auto client = std::make_unique<Client>();
        client->fd = std::move(fd);
        m_clients.push_back(std::move(client));
        updateLines();
    }
}

// The port belongs to the newest open client. With A and then B attached, B has it; when B closes,
// A gets it back. Closed clients are skipped because they stay listed until the end of the round.
ModemServer::Client* ModemServer::activeClient() const {
    for (auto it = m_clients.rbegin(); it != m_clients.rend(); ++it) {
        if (!(*it)->closed) {
            return it->get();
        }
    }
    return nullptr;
}

void ModemServer::readClient(Client& client, int64_t nowMs) {
    uint8_t buffer[ReadChunk];
    const ssize_t n = recv(client.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        // A program going away is not a DTR drop: the call stays for the
        // next one that attaches.
        client.closed = true;
        return;
    }
    if (n < 0) {
        return;
    }
    // The data of all the frames read goes to the machine in one piece, so
    // a sender's many small frames do not cost a network send each; what
    // came before a change of the lines or settings is handed on first.
    std::vector<uint8_t> data;
    auto handOn = [&] {
        if (!data.empty()) {
            ModemOutput out;
            m_machine.fromDte(data, nowMs, out);
            data.clear();
            apply(out, nowMs);
        }
    };
    pc::cable::FrameCallbacks sink;
    sink.data = [&](std::span<const uint8_t> bytes) {
        if (&client != activeClient()) {
            return;  // the port belongs to a later program for now
        }
        data.insert(data.end(), bytes.begin(), bytes.end());
    };
    sink.lines = [&](uint8_t lines) {
        // Keeps the order of the stream: for data "AB", a lines frame, then data "C", the machine
        // sees "AB", the line change, and "C".
        handOn();
        clientLines(client, lines, nowMs);
    };
    sink.settings = [&](const pc::cable::LineSettings& settings) {
        handOn();
        if (&client == activeClient()) {
            m_machine.setDteRate(settings.rateBitsPerSecond);
        }
    };
    client.decoder.feed({buffer, static_cast<size_t>(n)}, sink);
    // Hands on what followed the last lines or settings frame.
    handOn();
}

// Records the lines of any client, but only a DTR drop by the active one reaches the machine.
void ModemServer::clientLines(Client& client, uint8_t lines, int64_t nowMs) {
    const bool dtrWasOn = (client.lines & pc::cable::DteLine::Dtr) != 0;
    const bool dtrOn = (lines & pc::cable::DteLine::Dtr) != 0;
    const bool known = client.linesKnown;
    // Stored before apply runs, since apply pumps data to the client and must go by the new RTS.
    client.lines = lines;
    client.linesKnown = true;
    // A program's first report only says where its lines start.
    if (known && dtrWasOn && !dtrOn && &client == activeClient()) {
        ModemOutput out;
        m_machine.dtrDropped(nowMs, out);
        apply(out, nowMs);
    }
}

void ModemServer::writeClient(Client& client) {
    if (!sendSome(client.fd.get(), client.out, client.outSent)) {
        client.closed = true;
    }
}

void ModemServer::dropClosedClients() {
    std::erase_if(m_clients, [](const auto& client) { return client->closed; });
}

void ModemServer::dial(const std::string& dialString, int64_t nowMs) {
    const auto target = resolveDialString(dialString, m_options.config.aliases);
    if (!target) {
        ModemOutput out;
        // A dial string that cannot be resolved ends like a failed call, so the machine does not
        // stay in Dialling until its deadline.
        m_machine.dialFinished(DialOutcome::NoCarrier, nowMs, out);
        apply(out, nowMs);
        return;
    }
    m_dialProtocol = target->protocol;
    m_outgoing = std::make_unique<OutgoingCall>(target->host, target->port);
    // Checked at once, as the outcome may be known without any socket event.
    dialProgress(nowMs);
}

void ModemServer::dialProgress(int64_t nowMs) {
    if (!m_outgoing) {
        return;
    }
    if (!m_outgoing->outcome()) {
        m_outgoing->progress();
    }
    const auto outcome = m_outgoing->outcome();
    if (!outcome) {
        return;
    }
    if (*outcome == DialOutcome::Connected) {
        // The call is set up before the machine goes online, so data it then releases has a link
        // to go through.
        startCall(m_outgoing->takeSocket(), m_dialProtocol);
    }
    m_outgoing.reset();
    ModemOutput out;
    m_machine.dialFinished(*outcome, nowMs, out);
    apply(out, nowMs);
    // The machine may have left Dialling already: if a dial command and a cancelling key came in
    // one read, Dial is applied after the mode went back to Command. The connection is then
    // unwanted and must be closed.
    if (*outcome == DialOutcome::Connected && !m_machine.callUp()) {
        closeCall();
    }
}

void ModemServer::startCall(Fd socket, LinkProtocol protocol) {
    // Clears the old queue first, so no bytes of an earlier call reach the new remote.
    closeCall();
    m_link = NetworkLink::create(protocol);
    if (!m_link) {
        return;
    }
    m_call = std::move(socket);
    // Writes into the emptied queue, so whatever the link sends at its start precedes DTE data.
    m_link->start(m_toNetwork);
}

// Socket and link go together; other code relies on m_link being set while m_call is valid.
// m_toDte is kept, so data already received still reaches the program.
void ModemServer::closeCall() {
    m_call.reset();
    m_link.reset();
    m_toNetwork.clear();
    // Must be reset with the queue, as size minus sent is unsigned and would wrap to a huge
    // number.
    m_toNetworkSent = 0;
}

void ModemServer::readCall(int64_t nowMs) {
    uint8_t buffer[ReadChunk];
    const ssize_t n = recv(m_call.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        callLost(nowMs);
        return;
    }
    if (n > 0) {
        m_link->fromNetwork({buffer, static_cast<size_t>(n)}, m_toDte, m_toNetwork);
        // Sends replies the link produced without waiting for another poll round.
        writeCall(nowMs);
    }
}

void ModemServer::remoteHungUp(int64_t nowMs) {
    if (m_machine.mode() == ModemMode::Online) {
        // Online, what the remote sent before it left still reaches the DTE
        // ahead of NO CARRIER. It is no more than the socket held when the
        // remote closed: nothing more can arrive.
        uint8_t buffer[ReadChunk];
        for (;;) {
            const ssize_t n = recv(m_call.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) {
                break;
            }
            // Replies to a remote that has left have nowhere to go, so they are kept out of
            // m_toNetwork.
            std::vector<uint8_t> repliesDropped;
            m_link->fromNetwork({buffer, static_cast<size_t>(n)}, m_toDte, repliesDropped);
        }
    }
    callLost(nowMs);
}

void ModemServer::writeCall(int64_t nowMs) {
    if (m_call.valid() && !sendSome(m_call.get(), m_toNetwork, m_toNetworkSent)) {
        callLost(nowMs);
    }
}

void ModemServer::callLost(int64_t nowMs) {
    // The socket is closed before the machine's output is applied, so the nested apply cannot
    // write to it and end up here again.
    closeCall();
    ModemOutput out;
    m_machine.remoteClosed(out);
    apply(out, nowMs);
}

void ModemServer::acceptCaller(int64_t nowMs) {
    for (;;) {
        Fd caller = acceptConnection(m_tcpListener.get());
        if (!caller.valid()) {
            return;
        }
        // Leaving the loop body drops the extra caller; the loop continues so that others waiting
        // are turned away too.
        if (m_incoming.valid() || m_call.valid()) {
            continue;  // one line: a second caller finds it busy
        }
        // Stored before apply, because an automatic answer puts an Answer action in out that takes
        // the socket from m_incoming.
        m_incoming = std::move(caller);
        ModemOutput out;
        if (!m_machine.incomingCall(nowMs, out)) {
            m_incoming.reset();
        }
        apply(out, nowMs);
    }
}

// Opens or closes the TCP port to match the machine's wishes. The sockets of a ringing caller or a
// running call are separate and not affected.
void ModemServer::updateListener() {
    const bool wanted = m_machine.wantsListening() && m_options.config.listen.has_value();
    if (!wanted) {
        m_tcpListener.reset();
        return;
    }
    if (m_tcpListener.valid() || steadyMs() < m_listenRetryMs) {
        return;
    }
    const ListenSpec& where = *m_options.config.listen;
    auto result = listenTcp(where.address, where.port);
    if (!result.fd.valid()) {
        std::fprintf(stderr, "kavro-modem: %s\n", result.error.c_str());
        // Spaces out attempts, so a port in use costs one try and one message every five seconds
        // instead of one per round.
        m_listenRetryMs = steadyMs() + ListenRetryMs;
        return;
    }
    m_tcpListener = std::move(result.fd);
}

void ModemServer::apply(ModemOutput& out, int64_t nowMs) {
    // Echo and results for a DTE that does not take them are dropped beyond
    // the hard limit, as a UART's overrun would.
    const size_t room = DteHardLimit - std::min(DteHardLimit, m_toDte.size());
    // Text is queued before the actions run, because an action may lead to a nested apply with
    // text of its own: CONNECT has to precede the NO CARRIER of a caller who has just left.
    m_toDte.insert(m_toDte.end(), out.toDte.begin(),
                   out.toDte.begin() + static_cast<ptrdiff_t>(std::min(room, out.toDte.size())));
    // Without a call the data is dropped; it is not saved for the next one.
    if (!out.toNetwork.empty() && m_link && m_call.valid()) {
        m_link->fromDte(out.toNetwork, m_toNetwork);
    }
    // Actions may call back into the machine, which may add actions.
    const std::vector<ModemAction> actions = std::move(out.actions);
    for (const ModemAction& action : actions) {
        applyAction(action, nowMs);
    }
    if (m_call.valid() && m_toNetwork.size() > m_toNetworkSent) {
        writeCall(nowMs);
    }
    pumpToDte();
    updateLines();
}

void ModemServer::applyAction(const ModemAction& action, int64_t nowMs) {
    switch (action.kind) {
        case ActionKind::Dial:
            dial(action.dialString, nowMs);
            return;
        case ActionKind::AbortDial:
            // The machine has already reported the end of the dial, so dropping the attempt needs
            // no message back.
            m_outgoing.reset();
            return;
        case ActionKind::Answer:
            if (m_incoming.valid()) {
                const LinkProtocol protocol = m_options.config.listen
                                                  ? m_options.config.listen->protocol
                                                  : LinkProtocol::Telnet;
                startCall(std::move(m_incoming), protocol);
            }
            if (!m_call.valid()) {
                // The machine is Online by now, and callLost brings it back to Command with NO
                // CARRIER.
                callLost(nowMs);  // the caller left just as we answered
            }
            return;
        case ActionKind::HangUp:
            closeCall();
            // HangUp also serves to refuse a caller who is still ringing.
            m_incoming.reset();
            return;
    }
}

void ModemServer::pumpToDte() {
    Client* client = activeClient();
    // With no client, or with RTS off, the bytes wait in m_toDte, and from DteHighWater on the
    // call is no longer read.
    if (client == nullptr || m_toDte.empty() || !client->rts()) {
        return;
    }
    // Until the bytes are all framed or the client's output is at its
    // limit: a send that emptied the output must not leave bytes here,
    // where nothing polled would bring the loop back for them (the network
    // is not read while they wait, and an empty output is not polled).
    for (;;) {
        // Each turn adds up to one ClientOutHighWater of data. If three times that much waits and
        // the socket takes it all, three turns empty m_toDte; if the socket takes nothing, the
        // first turn fills the output, the loop ends, and POLLOUT resumes it later.
        if (client->pending() < ClientOutHighWater) {
            const size_t take = std::min(m_toDte.size(), ClientOutHighWater);
            pc::cable::appendData(client->out, std::span<const uint8_t>(m_toDte.data(), take));
            m_toDte.erase(m_toDte.begin(), m_toDte.begin() + static_cast<ptrdiff_t>(take));
        }
        writeClient(*client);
        if (client->closed || m_toDte.empty() || client->pending() >= ClientOutHighWater) {
            return;
        }
    }
}

uint8_t ModemServer::dceLines() const {
    // DSR is on in every report, as the modem itself is there whether or not a call is up.
    uint8_t lines = pc::cable::DceLine::Dsr;
    if (m_ctsOn) {
        lines |= pc::cable::DceLine::Cts;
    }
    if (m_machine.dcd()) {
        lines |= pc::cable::DceLine::Dcd;
    }
    if (m_machine.ri()) {
        lines |= pc::cable::DceLine::Ri;
    }
    return lines;
}

// Works out CTS and carrier time, then tells each open client whose last report differs, active or
// not.
void ModemServer::updateLines() {
    const size_t queued = m_toNetwork.size() - m_toNetworkSent;
    // Two marks keep CTS from flickering: it goes off above the high mark, comes back below the
    // low one, and between them stays as it was.
    if (m_ctsOn && queued > NetworkHighWater) {
        m_ctsOn = false;
    } else if (!m_ctsOn && queued < NetworkLowWater) {
        m_ctsOn = true;
    }
    const uint8_t lines = dceLines();
    const bool carrier = (lines & pc::cable::DceLine::Dcd) != 0;
    // Follows the DCD line, not the call: when the settings hold DCD on without a carrier, the
    // time runs from when DCD was first seen on.
    if (carrier && !m_carrierSinceMs) {
        m_carrierSinceMs = steadyMs();
    } else if (!carrier) {
        m_carrierSinceMs.reset();
    }
    for (const auto& client : m_clients) {
        if (!client->closed && client->linesSent != lines) {
            pc::cable::appendLines(client->out, lines);
            if (carrier) {
                // The age goes out with each report while DCD is on, so a program that attaches in
                // the middle of a call learns how long it has lasted. It is capped at the 32-bit
                // limit, about 49.7 days in milliseconds.
                const int64_t age = std::max<int64_t>(0, steadyMs() - *m_carrierSinceMs);
                pc::cable::appendCallAge(
                    client->out, static_cast<uint32_t>(std::min<int64_t>(age, std::numeric_limits<uint32_t>::max())));
            }
            client->linesSent = lines;
            writeClient(*client);
        }
    }
}

}  // namespace pc::modem
