/*
 * Queries the multiplex interrupt in two steps, presence before address, and returns a null entry
 * if either fails.
 */
#include "core/XmsDriver.h"

#include "pc/Dos.h"
#include "pc/Registers.h"

namespace core {
namespace {

constexpr uint16_t InstalledCheck = 0x4300;
constexpr uint16_t EntryPoint = 0x4310;
constexpr uint8_t Installed = 0x80;

}  // namespace

XmsEntry findXmsDriver(const pc::Dos& dos) {
    pc::Registers check;
    check.ax = InstalledCheck;
    // AL is looked at only if the call succeeded.
    if (!dos.multiplex(check) || check.al() != Installed) {
        return {};
    }
    pc::Registers entry;
    entry.ax = EntryPoint;
    if (!dos.multiplex(entry)) {
        return {};
    }
    return {entry.es, entry.bx};
}

}  // namespace core
