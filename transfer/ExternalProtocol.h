#pragma once
// Runs an external transfer program: the template of the selector expanded
// (transfer/ExternalCommand.h), the protocol's Directory made current, the
// command handed to the command interpreter through the DOS shell's command
// mode, and the drive and directory put back afterwards.
//
// | Selector | Template                | Directory           |
// |----------|-------------------------|---------------------|
// | 1        | protocol 1 Command DL   | protocol 1 Directory |
// | 2        | protocol 2 Command DL   | protocol 2 Directory |
// | 3        | protocol 1 Command UL   | protocol 1 Directory |
// | 4        | protocol 2 Command UL   | protocol 2 Directory |

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "config/ActiveSettings.h"
#include "config/ConfigRecord.h"
#include "pc/Dos.h"

namespace transfer {

struct ExternalProtocolParts {
    pc::Dos& dos;
    const config::ConfigRecord& config;
    const config::ActiveSettings& active;
    // The DOS shell in command mode: runs the tail and rebuilds the screen.
    std::function<void(std::span<const uint8_t> tail)> runCommand;
};

class ExternalProtocol {
public:
    explicit ExternalProtocol(ExternalProtocolParts parts) : m_parts(std::move(parts)) {}

    // The command of a selector (1 to 4) with the transfer window's
    // Directory field and file field as *D and *F.
    [[nodiscard]] std::string command(uint8_t selector, std::span<const uint8_t> directory,
                                      std::span<const uint8_t> fileName) const;

    // runExternalProtocol: expands, changes directory, runs, changes back.
    void run(uint8_t selector, std::span<const uint8_t> directory,
             std::span<const uint8_t> fileName);

private:
    ExternalProtocolParts m_parts;
};

}  // namespace transfer
