/*
 * Turns one translated host key into its effect on the machine, a keyboard entry or an interrupt;
 * keys with neither count as handled.
 */
#include "pc/host/HostInput.h"

#include "pc/Machine.h"

namespace pc {

namespace {
constexpr uint8_t PrintScreenVector = 0x05;
}

bool deliverHostKey(Machine& machine, const HostKey& key) {
    switch (key.action) {
        case HostKeyAction::Ignore:
        case HostKeyAction::ToggleFullScreen:
            return true;
        case HostKeyAction::PrintScreen: {
            Registers regs;
            machine.cpu().softwareInterrupt(PrintScreenVector, regs);
            return true;
        }
        case HostKeyAction::Push:
            // Insert flips only after the push succeeded, so a caller that tries again does not
            // flip it twice.
            if (!machine.keyboard().push(key.entry)) {
                return false;
            }
            if (key.togglesInsert) {
                machine.keyboard().toggleInsert();
            }
            return true;
    }
    return true;
}

}  // namespace pc
