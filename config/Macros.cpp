#include "config/Macros.h"

#include <algorithm>

#include "pc/Dos.h"
#include "serial/TxQueue.h"
#include "ui/TextUtil.h"

namespace config {
namespace {

constexpr uint8_t CarriageReturn = 0x0D;
constexpr uint8_t LineFeed = 0x0A;

bool endsLine(uint8_t byte) { return byte == CarriageReturn || byte == LineFeed; }

}  // namespace

MacroSet blankMacros() {
    MacroSet macros{};
    for (auto& m : macros) {
        m.fill(' ');
    }
    return macros;
}

void parseMacroFile(std::span<const uint8_t> content, MacroSet& macros) {
    // The file is read into a zero-filled buffer, so a macro the file does
    // not reach is filled from zeros.
    std::array<uint8_t, MacroFileReadBytes> buffer{};
    std::copy_n(content.begin(), std::min(content.size(), buffer.size()), buffer.begin());
    size_t at = 0;
    for (auto& macro : macros) {
        size_t copied = 0;
        bool ended = false;
        while (copied < MacroBytes && at < buffer.size()) {
            const uint8_t byte = buffer[at++];
            if (endsLine(byte)) {
                ended = true;
                break;
            }
            macro[copied++] = byte;
        }
        // A full 256-character line still owns the line end behind it, or
        // the CR LF of a saved full macro would make the next macro empty.
        if (!ended && at < buffer.size() && endsLine(buffer[at])) {
            ++at;
        }
        if (at < buffer.size() && endsLine(buffer[at])) {
            ++at;
        }
        // NULs past the end of the file become the blanks a field holds.
        std::replace(macro.begin(), macro.end(), uint8_t{0}, uint8_t{' '});
    }
}

std::basic_string<uint8_t> formatMacroFile(const MacroSet& macros) {
    std::basic_string<uint8_t> out;
    for (const auto& macro : macros) {
        const size_t length = ui::trimmedLength(macro.data(), macro.size());
        out.append(macro.data(), length);
        out.push_back(CarriageReturn);
        out.push_back(LineFeed);
    }
    return out;
}

void Macros::loadMacros(pc::Dos& dos, std::string_view dosPath) {
    // Loading only reads, so a file that cannot be written still loads.
    const auto handle = dos.open(dosPath, pc::OpenAccess::Read);
    if (!handle.ok()) {
        return;
    }
    std::array<uint8_t, MacroFileReadBytes> buffer{};
    size_t total = 0;
    bool failed = false;
    while (total < buffer.size()) {
        const auto got = dos.read(*handle, std::span(buffer).subspan(total));
        if (!got.ok()) {
            failed = true;
            break;
        }
        if (*got == 0) {
            break;
        }
        total += *got;
    }
    (void)dos.close(*handle);
    if (!failed) {
        parseMacroFile(std::span(buffer).first(total), m_macros);
    }
}

SaveResult Macros::saveMacros(pc::Dos& dos, std::string_view dosPath) const {
    const std::basic_string<uint8_t> content = formatMacroFile(m_macros);
    return replaceFile(dos, dosPath, std::span(content.data(), content.size()));
}

void sendMacro(const Macros& macros, int number, const MacroLine& line) {
    if (number < 1 || number > static_cast<int>(MacroCount) || line.tx.count() > MacroQueueLimit) {
        return;
    }
    const ui::TerminalLiveScope live(line.terminalLive, true);
    line.sendModemString(macros.macro(number));
}

}  // namespace config
