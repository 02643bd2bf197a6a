#pragma once
// The XMS driver's entry point, looked for once at start-up through the
// multiplex interrupt (2Fh) and kept for the DOS shell, which holds the
// scroll-back and the phone book in extended memory while a child runs.

#include <cstdint>

namespace pc {
class Dos;
}

namespace core {

struct XmsEntry {
    uint16_t segment = 0;
    uint16_t offset = 0;
    bool present() const { return segment != 0 || offset != 0; }
};

// AX = 4300h answers AL = 80h when a driver is there; AX = 4310h then gives
// its entry point in ES:BX. A null entry means no driver.
[[nodiscard]] XmsEntry findXmsDriver(const pc::Dos& dos);

}  // namespace core
