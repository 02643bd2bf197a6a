#pragma once
// The far routine the ZMODEM engine calls after it has set its status code,
// and the value or text that code needs, in the variables it registered with
// the host service. The terminal reads them and updates the status panel:
//
//   code  engine data             terminal action
//   04h   text (written here)     the upload file name up to its first blank, at most 12
//   0Ah   text                    the file name: into the download file field, shown
//   0Dh   text                    a message: 20 characters kept, 18 shown in the Error row
//   0Eh   value 16                characters per second
//   0Fh   value 32                bytes so far; then the status line's clock
//   10h   value 32                the file's size
//   11h   value 16                elapsed seconds
//   12h   value 16                estimated total seconds
//
// Any other code does nothing. The engine waits while the terminal draws.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "transfer/HostService.h"
#include "transfer/StatusPanel.h"
#include "ui/Pointer.h"

namespace pc {
class Machine;
}

namespace transfer {

struct StatusTargets {
    StatusPanel& panel;
    // Hidden while the panel is drawn.
    ui::Pointer& pointer;
    std::span<const uint8_t, 12> uploadFile;
    std::span<uint8_t, 12> downloadFile;
    // Refreshes the status line's online time.
    std::function<void()> refreshClock;
};

class StatusCallback {
public:
    StatusCallback(pc::Machine& machine, const EngineVariables& variables,
                   const StatusTargets& targets)
        : m_machine(machine), m_variables(variables), m_targets(targets) {}

    // One report of the engine.
    void report();

    // The message kept from the last 0Dh report (NUL after its end).
    std::span<const uint8_t, 20> message() const { return m_message; }
    // No message kept, as before an engine's first report.
    void clearMessage() { m_message.fill(0); }
    // The last message is the engine's word for a transfer that ended well
    // ("Transfer complet", sending or receiving).
    bool transferComplete() const;
    // The engine left a message, and not that one: the transfer failed or
    // was cancelled (an engine that said nothing did no transfer).
    bool transferFailed() const;

private:
    std::span<uint8_t> variable(const std::optional<pc::FarPointer>& at, uint32_t length);
    std::optional<uint32_t> value32();
    std::optional<uint16_t> value16();
    // The engine's text: its length byte, then as many characters as follow
    // inside its memory.
    std::span<const uint8_t> text();
    void writeUploadName();
    void showFileName();
    void showMessage();
    std::string_view keptMessage() const;

    pc::Machine& m_machine;
    const EngineVariables& m_variables;
    StatusTargets m_targets;
    std::array<uint8_t, 20> m_message{};
};

}  // namespace transfer
