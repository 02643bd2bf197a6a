// Throughput of the modem process alone: a loopback TCP peer through
// kavro-modem to a cable client and back, unpaced, raw and telnet.

#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <memory>
#include <string>

#include "tests/pc_modem/ModemHarness.h"

namespace {

using namespace modem_test;

// Measures one established call at a time: a Call dials through the modem to a local TCP peer and
// waits for CONNECT before the timed loop starts, so set-up is not counted. All iterations then
// share that call, and each clears the receiving side's buffer so that its size counts the bytes
// of that iteration. One thread works both ends, so sending has to alternate with pumping the
// receiver.
constexpr size_t ChunkBytes = 4 << 20;

struct Call {
    explicit Call(bool telnet) : dte(modem.socketPath) {
        dte.send("ATE0\r");
        dte.waitForText("OK");
        dte.send("ATDT" + std::string(telnet ? "" : "raw:") + "127.0.0.1:" +
                 std::to_string(server.port()) + "\r");
        const int fd = server.accept();
        peer = std::make_unique<RawPeer>(fd);
        dte.waitForText("CONNECT", {peer.get()});
        if (telnet) {
            // Agree to the modem's offers so that it sends binary.
            const std::string agree = std::string("\xff\xfb\x00\xff\xfd\x00\xff\xfb\x03\xff\xfd\x03", 12);
            // The explicit length of 12 is needed because the string holds zero bytes, at which a
            // plain literal would be cut short.
            peer->send(agree);
        }
        dte.received.clear();
        payload.assign(ChunkBytes, 'k');
    }
    // Declared before the client because the client is constructed from its socket path; it is
    // also destroyed last.
    ModemSetup modem;
    CableClient dte;
    TcpListener server;
    std::unique_ptr<RawPeer> peer;
    std::string payload;
};

void networkToDte(benchmark::State& state, bool telnet) {
    Call call(telnet);
    for (auto _ : state) {
        call.dte.received.clear();
        size_t sent = 0;
        pumpUntil(
            {&call.dte, call.peer.get()},
            [&] {
                // The sending sits in the condition, so each check refills the socket until it
                // would block and then lets the pump drain the client. A partial send resumes at
                // sent.
                while (sent < ChunkBytes) {
                    const ssize_t n = send(call.peer->fd(), call.payload.data() + sent,
                                           ChunkBytes - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
                    if (n <= 0) {
                        break;
                    }
                    sent += static_cast<size_t>(n);
                }
                return call.dte.received.size() >= ChunkBytes;
            },
            60000);
        if (call.dte.received.size() < ChunkBytes) {
            state.SkipWithError("data lost");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ChunkBytes));
}

void dteToNetwork(benchmark::State& state) {
    Call call(false);
    const std::string frameChunk(60000, 'd');
    for (auto _ : state) {
        call.peer->received.clear();
        size_t sent = 0;
        // Whole chunks overshoot the target: 70 sends of 60000 make 4,200,000 bytes, not
        // 4,194,304, so the count uses sent.
        while (sent < ChunkBytes) {
            call.dte.send(frameChunk);
            sent += frameChunk.size();
            pumpUntil({call.peer.get()}, [] { return true; }, 0);
            // Bounds the backlog: after 18 chunks (1,080,000 bytes) with nothing received, it
            // waits until 555,712 have arrived, leaving 512 KiB outstanding.
            if (call.peer->received.size() + (1 << 20) < sent) {
                pumpUntil({call.peer.get()},
                          [&] { return call.peer->received.size() + (1 << 19) >= sent; }, 60000);
            }
        }
        pumpUntil({call.peer.get(), &call.dte}, [&] { return call.peer->received.size() >= sent; },
                  60000);
        state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(sent));
    }
}

void BM_ModemNetworkToDteRaw(benchmark::State& state) {
    networkToDte(state, false);
}
void BM_ModemNetworkToDteTelnet(benchmark::State& state) {
    networkToDte(state, true);
}
void BM_ModemDteToNetworkRaw(benchmark::State& state) {
    dteToNetwork(state);
}

BENCHMARK(BM_ModemNetworkToDteRaw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ModemNetworkToDteTelnet)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ModemDteToNetworkRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
