#pragma once
// KAVRO.INI: the 740-byte settings record, stored byte for byte, with the
// built-in image a program without the file runs on. The field table, the
// built-in image, load and save live together in ConfigRecord.cpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "config/FileReplace.h"
#include "serial/PortSetup.h"

namespace pc {
class Dos;
}

namespace config {

inline constexpr size_t ConfigRecordSize = 740;  // 0x2E4
inline constexpr size_t ActiveSettingsSize = 128;

// Where a field lies and what it holds.
struct ConfigField {
    uint16_t offset;
    uint16_t size;
    std::string_view meaning;
};

namespace Field {
inline constexpr ConfigField ModemInit{0x000, 40, "Modem Init String"};
inline constexpr ConfigField ModemHangup{0x028, 30, "Modem Hangup String"};
inline constexpr ConfigField AutoAnswer{0x046, 30, "Auto Answer String"};
inline constexpr ConfigField DialString{0x064, 20, "Dial String"};
inline constexpr ConfigField ComPort{0x078, 1, "COM Port"};
inline constexpr ConfigField BaudRate{0x079, 1, "Baud Rate"};
inline constexpr ConfigField Parity{0x07A, 1, "Parity"};
inline constexpr ConfigField DataBits{0x07B, 1, "Data Bits"};
inline constexpr ConfigField StopBits{0x07C, 1, "Stop Bits"};
inline constexpr ConfigField FlowControl{0x07D, 1, "Flow Control"};
inline constexpr ConfigField LocalEcho{0x07E, 1, "Local Echo"};
inline constexpr ConfigField Fifo{0x07F, 1, "16550 FIFO"};
inline constexpr ConfigField UploadDirectory{0x080, 20, "Upload Directory"};
inline constexpr ConfigField DownloadDirectory{0x094, 20, "Download Directory"};
inline constexpr ConfigField LogfileDirectory{0x0A8, 20, "Logfile Directory"};
inline constexpr ConfigField BackfileDirectory{0x0BC, 20, "Backfile Directory"};
inline constexpr ConfigField Reserved1{0x0D0, 8, "reserved"};
inline constexpr ConfigField Reserved2{0x0D8, 25, "reserved"};
inline constexpr ConfigField Reserved3{0x0F1, 14, "reserved"};
inline constexpr ConfigField ConnectStrings{0x0FF, 80, "Connect Strings 1-4, 20 each"};
inline constexpr ConfigField BusyStrings{0x14F, 80, "Busy Strings 1-4, 20 each"};
inline constexpr ConfigField Sound{0x19F, 1, "Sound"};
inline constexpr ConfigField PortAddresses{0x1A0, 8, "Port of COM1-COM4, 16-bit LE each"};
inline constexpr ConfigField Irqs{0x1A8, 4, "IRQ (2 - 7) of COM1-COM4"};
inline constexpr ConfigField Reserved4{0x1AC, 2, "reserved"};
inline constexpr ConfigField Protocol1{0x1AE, 155, "Protocol 1"};
inline constexpr ConfigField Protocol2{0x249, 155, "Protocol 2"};
}  // namespace Field

inline constexpr uint16_t ResultStringSize = 20;

// Offsets inside one 155-byte external-protocol sub-record.
namespace ProtocolField {
inline constexpr ConfigField Name{0, 15, "Name"};
inline constexpr ConfigField Directory{15, 40, "Directory"};
inline constexpr ConfigField CommandUpload{55, 40, "Command UL"};
inline constexpr ConfigField CommandDownload{95, 40, "Command DL"};
inline constexpr ConfigField Autostart{135, 20, "Autostart String"};
}  // namespace ProtocolField

// Values of the two-choice option bytes.
inline constexpr uint8_t OptionOn = 1;
inline constexpr uint8_t OptionOff = 2;

class ConfigRecord {
public:
    // The built-in image.
    ConfigRecord();

    std::span<uint8_t, ConfigRecordSize> bytes() { return m_bytes; }
    std::span<const uint8_t, ConfigRecordSize> bytes() const { return m_bytes; }
    std::span<uint8_t> field(const ConfigField& f) { return std::span(m_bytes).subspan(f.offset, f.size); }
    std::span<const uint8_t> field(const ConfigField& f) const {
        return std::span(m_bytes).subspan(f.offset, f.size);
    }

    uint8_t option(const ConfigField& f) const { return m_bytes[f.offset]; }
    void setOption(const ConfigField& f, uint8_t value) { m_bytes[f.offset] = value; }
    // Connect and busy strings, n = 0..3.
    std::span<const uint8_t> connectString(int n) const;
    std::span<const uint8_t> busyString(int n) const;
    // COM n = 0..3.
    uint16_t portAddress(int n) const;
    void setPortAddress(int n, uint16_t address);
    uint8_t irq(int n) const;
    void setIrq(int n, uint8_t irq);
    bool soundOn() const { return option(Field::Sound) == OptionOn; }

    // Option bytes and IRQs a damaged file made unusable as indexes take
    // their built-in value (the bytes stay in the file until the next save);
    // port addresses are kept. Returns the number of fields replaced.
    int replaceDamagedFields();

    bool operator==(const ConfigRecord&) const = default;

private:
    std::array<uint8_t, ConfigRecordSize> m_bytes{};
};

// Reads up to 740 bytes of the file over the record (a short file replaces
// only its start; a missing file changes nothing), then replaces damaged
// fields. Returns the number of bytes read.
int loadConfig(pc::Dos& dos, std::string_view dosPath, ConfigRecord& record);
// Writes the whole record in place of the file; on failure the old file
// stays as it was.
[[nodiscard]] SaveResult saveConfig(pc::Dos& dos, std::string_view dosPath,
                                    const ConfigRecord& record);

}  // namespace config
