/*
 * Handles one engine report at a time by reading the status code first, then the value or text
 * that code calls for. Each read goes through variable(), which gives an empty span when the
 * address was not registered or lies outside the engine's memory, so such a report changes no
 * number on the panel. Data flows from the engine to the panel, except for the upload name, which
 * is written back into the engine's text. The last message is also kept here, to judge the
 * transfer's outcome once the engine has ended.
 */
#include "transfer/StatusCallback.h"

#include <algorithm>
#include <string_view>

#include "pc/Machine.h"

namespace transfer {

namespace {

enum class Code : uint8_t {
    UploadNameRequest = 0x04,
    FileName = 0x0A,
    Message = 0x0D,
    CharactersPerSecond = 0x0E,
    Position = 0x0F,
    FileSize = 0x10,
    ElapsedSeconds = 0x11,
    EstimatedSeconds = 0x12,
};

constexpr size_t FileFieldLength = 12;
// The Error row shows this much of a message.
constexpr size_t MessageShown = 18;

}  // namespace

// Callers test for an empty result, so a range that is only partly available counts as none. The
// length asked for is at least 1 in each call, which keeps an empty span from meaning success.
std::span<uint8_t> StatusCallback::variable(const std::optional<pc::FarPointer>& at,
                                            uint32_t length) {
    if (!at) {
        return {};
    }
    const std::span<uint8_t> memory = m_machine.callerMemory(*at, length);
    return memory.size() == length ? memory : std::span<uint8_t>{};
}

std::optional<uint32_t> StatusCallback::value32() {
    const auto bytes = variable(m_variables.value32, 4);
    if (bytes.empty()) {
        return std::nullopt;
    }
    // Low byte first: 00h 00h 01h 00h is 65536. The top byte is made unsigned before its shift, so
    // 80h and above do not run into the sign bit of an int.
    return static_cast<uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) |
           static_cast<uint32_t>(bytes[3]) << 24;
}

std::optional<uint16_t> StatusCallback::value16() {
    const auto bytes = variable(m_variables.value16, 2);
    if (bytes.empty()) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

std::span<const uint8_t> StatusCallback::text() {
    const auto length = variable(m_variables.text, 1);
    if (length.empty()) {
        return {};
    }
    // The length byte sets how much to ask for: 5 means 6 bytes in all. A length reaching past the
    // engine's memory gives no text, which callers see just like a text of length 0.
    const auto whole = variable(m_variables.text, 1u + length[0]);
    return whole.empty() ? std::span<const uint8_t>{} : whole.subspan(1);
}

void StatusCallback::report() {
    const auto code = variable(m_variables.statusCode, 1);
    if (code.empty()) {
        return;
    }
    StatusPanel& panel = m_targets.panel;
    // Stays in scope until report returns, so it covers every case below, early returns included.
    ui::PointerHidden hidden(m_targets.pointer);
    switch (static_cast<Code>(code[0])) {
        case Code::UploadNameRequest:
            writeUploadName();
            return;
        case Code::FileName:
            showFileName();
            return;
        case Code::Message:
            showMessage();
            return;
        case Code::CharactersPerSecond:
            if (const auto cps = value16())
                panel.showCps(*cps);
            return;
        case Code::Position:
            // Without a readable value the clock is left alone too.
            if (const auto bytes = value32()) {
                panel.showBytesSent(*bytes);
                if (m_targets.refreshClock)
                    m_targets.refreshClock();
            }
            return;
        case Code::FileSize:
            if (const auto bytes = value32())
                panel.showBytesTotal(*bytes);
            return;
        case Code::ElapsedSeconds:
            if (const auto seconds = value16())
                panel.showTimeElapsed(*seconds);
            return;
        case Code::EstimatedSeconds:
            if (const auto seconds = value16())
                panel.showTimeTotal(*seconds);
            return;
    }
}

// The name ends at the first blank or NUL, or at the field's 12 characters. "A.ZIP" and blanks
// become the length 5 and five characters; an empty field becomes a single 0 byte.
void StatusCallback::writeUploadName() {
    const auto field = m_targets.uploadFile;
    const auto end =
        std::find_if(field.begin(), field.end(), [](uint8_t c) { return c == ' ' || c == 0; });
    const auto length = static_cast<uint32_t>(end - field.begin());
    const auto into = variable(m_variables.text, 1 + length);
    if (into.empty()) {
        return;
    }
    into[0] = static_cast<uint8_t>(length);
    std::copy(field.begin(), end, into.begin() + 1);
}

void StatusCallback::showFileName() {
    const auto name = text();
    const auto field = m_targets.downloadFile;
    // Cleared first, so a shorter name leaves nothing of the one before, and a missing text
    // empties the field.
    std::fill(field.begin(), field.end(), uint8_t{0});
    std::copy_n(name.begin(), std::min(name.size(), FileFieldLength), field.begin());
    m_targets.panel.showFileName(field);
}

void StatusCallback::showMessage() {
    const auto message = text();
    // The NULs left after a short message mark its end for keptMessage.
    m_message.fill(0);
    std::copy_n(message.begin(), std::min(message.size(), m_message.size()), m_message.begin());
    m_targets.panel.showMessage(std::span<const uint8_t>(m_message).first(MessageShown));
}

namespace {
constexpr std::string_view CompleteMessage = "Transfer complet";
}  // namespace

std::string_view StatusCallback::keptMessage() const {
    const std::string_view kept(reinterpret_cast<const char*>(m_message.data()), m_message.size());
    // A message of all 20 characters has no NUL; find then returns npos and the whole array is
    // taken.
    return kept.substr(0, kept.find('\0'));
}

bool StatusCallback::transferComplete() const {
    // The match is exact over 16 characters: one more letter or a trailing blank would make the
    // transfer count as failed.
    return keptMessage() == CompleteMessage;
}

bool StatusCallback::transferFailed() const {
    return !keptMessage().empty() && !transferComplete();
}

}  // namespace transfer
