// Feeds arbitrary bytes to the AT machine (as DTE input, with events and
// time steps picked by the input itself) and to the telnet layer (as network
// input). Neither may crash, hang or grow without bound.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pc/modem/ModemMachine.h"
#include "pc/modem/NetworkLink.h"

using namespace pc::modem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> input(data, size);
    ModemMachine machine(true, {100});
    ModemOutput out;
    int64_t now = 0;
    auto link = NetworkLink::create(LinkProtocol::Telnet);
    std::vector<uint8_t> toDte;
    std::vector<uint8_t> toNetwork;
    link->start(toNetwork);
    while (!input.empty()) {
        const uint8_t control = input[0];
        input = input.subspan(1);
        const size_t take = std::min<size_t>(input.size(), control & 0x1F);
        const auto chunk = input.first(take);
        input = input.subspan(take);
        switch (control >> 5) {
            case 0:
            case 1:
                machine.fromDte(chunk, now, out);
                break;
            case 2:
                now += static_cast<int64_t>(take) * 100;
                machine.tick(now, out);
                break;
            case 3:
                machine.dialFinished(static_cast<DialOutcome>(take % 4), now, out);
                break;
            case 4:
                if (machine.incomingCall(now, out) && (take & 1) != 0) {
                    machine.incomingGone(out);
                }
                break;
            case 5:
                (take & 1) != 0 ? machine.remoteClosed(out) : machine.dtrDropped(now, out);
                break;
            default:
                link->fromNetwork(chunk, toDte, toNetwork);
                link->fromDte(chunk, toNetwork);
                break;
        }
        out = {};
        toDte.clear();
        toNetwork.clear();
    }
    return 0;
}
