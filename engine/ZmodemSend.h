#pragma once
// Sending one file over ZMODEM: wake the receiver, offer the file with
// ZFILE (asking for crash recovery), send the data from the position the
// receiver asks for, end with ZEOF and, when asked, close with ZFIN. The
// reports go out through the EngineReporter; short texts are left in the
// link's pending message.

#include <cstdint>
#include <string>

#include "EngineReports.h"
#include "ZmodemLink.h"
#include "pc/Dos.h"

namespace engine {

// The codes the main block hands on; only Sent is success. A missing serial
// port is the main block's to report: a link always has its port.
enum class SendResult : uint8_t {
    Sent = 0,
    Failed = 1,  // line trouble, a read error, an abort or too many retries
    Cancelled = 8,
    Skipped = 9,
    NotFound = 10,
    OpenFailed = 101,
    NoZrinit = 102,
    NoCarrier = 103,
};

struct ZmodemSendArgs {
    std::string fileName;  // a DOS path, as the terminal handed it over
    uint32_t baud = 0;     // 0: the link's line speed
    bool closingExchange = true;
};

[[nodiscard]] SendResult ZmodemSend(ZmodemLink& link, EngineReporter& reporter, pc::Dos& dos,
                                    const ZmodemSendArgs& args);

}  // namespace engine
