#pragma once
// The ZMODEM receiver: takes one or more files from a remote sender into a
// directory (the engine receives into the current one), resuming a part
// received before and skipping a file already complete, and reports files
// and progress to the terminal.

#include <cstdint>
#include <string_view>

#include "EngineReports.h"
#include "ZmodemLink.h"
#include "pc/Dos.h"

namespace engine {

struct ReceiveArguments {
    std::string_view directoryPrefix;  // prepended to received names; "" for the current directory
    uint32_t baud = 0;                 // 0: the link's
    uint16_t portHandle = 0;           // the serial layer's handle; 0 means there is no port
};

// True when every offered file was received or skipped and the sender
// finished. Every failure but a missing port ends with the cancel sequence.
[[nodiscard]] bool ZmodemReceive(ZmodemLink& link, EngineReporter& reporter, pc::Dos& dos,
                                 const ReceiveArguments& arguments);

}  // namespace engine
