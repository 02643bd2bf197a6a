/*
 * Picks one of two protocols and one of its two templates from a selector, expands the template
 * with the port, speed and file values, and runs it from that protocol's directory. The same
 * selector finds both the template and the directory. The current directory is saved before the
 * change and restored after the command returns.
 */
#include "transfer/ExternalProtocol.h"

#include <string_view>

#include "transfer/ExternalCommand.h"
#include "ui/TextUtil.h"

namespace transfer {
namespace {

bool upload(uint8_t selector) {
    return selector >= 3;
}

// Odd selectors mean protocol 1, even ones protocol 2: selector 3 is odd and at least 3, so it
// takes protocol 1's upload template.
const config::ConfigField& protocolOf(uint8_t selector) {
    return selector % 2 == 1 ? config::Field::Protocol1 : config::Field::Protocol2;
}

std::span<const uint8_t> part(const config::ConfigRecord& record, uint8_t selector,
                              const config::ConfigField& field) {
    return record.field(protocolOf(selector)).subspan(field.offset, field.size);
}

std::string_view text(std::span<const uint8_t> field) {
    return {reinterpret_cast<const char*>(field.data()),
            ui::trimmedLength(field.data(), field.size())};
}

}  // namespace

std::string ExternalProtocol::command(uint8_t selector, std::span<const uint8_t> directory,
                                      std::span<const uint8_t> fileName) const {
    const auto& commandField = upload(selector) ? config::ProtocolField::CommandUpload
                                                : config::ProtocolField::CommandDownload;
    // The values only view the caller's fields; expandCommand copies what it needs into the string
    // it returns.
    const CommandValues values{m_parts.active.comm.comPort, m_parts.active.comm.baudRate,
                               text(directory), text(fileName)};
    return expandCommand(part(m_parts.config, selector, commandField), values);
}

void ExternalProtocol::run(uint8_t selector, std::span<const uint8_t> directory,
                           std::span<const uint8_t> fileName) {
    // The helpers test only parity and size, so without this check 0 would run protocol 2's
    // download command.
    if (selector < 1 || selector > 4) {
        return;
    }
    ui::DirectoryKeeper keeper;
    keeper.saveCurrentDirectory(m_parts.dos);
    const std::vector<uint8_t> tail = commandTail(command(selector, directory, fileName));
    const auto where = part(m_parts.config, selector, config::ProtocolField::Directory);
    // A Directory that does not exist leaves the command where DOS is now.
    ui::changeToDirectory(m_parts.dos, where.data(), where.size());
    if (m_parts.runCommand) {
        m_parts.runCommand(tail);
    }
    keeper.restoreCurrentDirectory(m_parts.dos);
}

}  // namespace transfer
