/*
 * Holds the settings as one flat byte array and gives typed access by offset into it. A new record
 * starts as the built-in image; loadConfig lays the file's bytes over the record it is given and
 * then calls replaceDamagedFields, which takes substitutes from a fresh built-in record. Text
 * fields in the image are padded with blanks and have no terminator, and port addresses are stored
 * low byte first. saveConfig hands on the same bytes without conversion, so the offsets and sizes
 * in the field table define the file format.
 */
#include "config/ConfigRecord.h"

#include <algorithm>
#include <cstring>

#include "pc/Dos.h"

namespace config {
namespace {

// Blanks the whole field first, so shorter text is padded and a call without text gives a blank
// field. Text longer than size is cut.
void fillText(std::array<uint8_t, ConfigRecordSize>& bytes, uint16_t offset, uint16_t size,
              std::string_view text = {}) {
    std::fill_n(bytes.begin() + offset, size, uint8_t{' '});
    std::copy_n(text.begin(), std::min<size_t>(text.size(), size), bytes.begin() + offset);
}

// The built-in image, field by field in file order.
std::array<uint8_t, ConfigRecordSize> builtInImage() {
    // The fields touch one another, so the last one, Protocol2 at 585 with 155 bytes, ends exactly
    // at 740.
    std::array<uint8_t, ConfigRecordSize> b{};
    fillText(b, Field::ModemInit.offset, Field::ModemInit.size);
    fillText(b, Field::ModemHangup.offset, Field::ModemHangup.size);
    fillText(b, Field::AutoAnswer.offset, Field::AutoAnswer.size);
    fillText(b, Field::DialString.offset, Field::DialString.size);
    b[Field::ComPort.offset] = 1;
    b[Field::BaudRate.offset] = 3;  // 2400
    b[Field::Parity.offset] = 1;    // none
    b[Field::DataBits.offset] = 1;  // 8
    b[Field::StopBits.offset] = 1;
    b[Field::FlowControl.offset] = serial::FlowMode::Both;
    b[Field::LocalEcho.offset] = OptionOff;
    b[Field::Fifo.offset] = OptionOn;
    fillText(b, Field::UploadDirectory.offset, Field::UploadDirectory.size);
    fillText(b, Field::DownloadDirectory.offset, Field::DownloadDirectory.size);
    fillText(b, Field::LogfileDirectory.offset, Field::LogfileDirectory.size);
    fillText(b, Field::BackfileDirectory.offset, Field::BackfileDirectory.size);
    constexpr std::array<uint8_t, 8> reserved1{1, 2, 3, 4, 3, 2, 3, 2};
    std::copy(reserved1.begin(), reserved1.end(), b.begin() + Field::Reserved1.offset);
    fillText(b, Field::Reserved2.offset, Field::Reserved2.size);
    fillText(b, Field::Reserved3.offset, Field::Reserved3.size);
    constexpr std::array<std::string_view, 4> connect{"CONNECT", "CARRIER", "", ""};
    constexpr std::array<std::string_view, 4> busy{"BUSY", "NO DIAL", "NO CARRIER", ""};
    for (uint16_t i = 0; i < 4; ++i) {
        fillText(b, static_cast<uint16_t>(Field::ConnectStrings.offset + i * ResultStringSize), ResultStringSize,
                 connect[i]);
        // Slot i starts 20 * i bytes into the field: "NO CARRIER", i = 2, goes to 335 + 40 = 375.
        fillText(b, static_cast<uint16_t>(Field::BusyStrings.offset + i * ResultStringSize), ResultStringSize,
                 busy[i]);
    }
    b[Field::Sound.offset] = OptionOn;
    constexpr std::array<uint16_t, 4> ports{0x3F8, 0x2F8, 0x3E8, 0x2E8};
    constexpr std::array<uint8_t, 4> irqs{4, 3, 4, 3};
    for (size_t i = 0; i < 4; ++i) {
        // Low byte first: 0x3F8 is stored as F8 03, the order portAddress reads.
        b[Field::PortAddresses.offset + 2 * i] = static_cast<uint8_t>(ports[i] & 0xFF);
        b[Field::PortAddresses.offset + 2 * i + 1] = static_cast<uint8_t>(ports[i] >> 8);
        b[Field::Irqs.offset + i] = irqs[i];
    }
    b[Field::Reserved4.offset] = 0;
    b[Field::Reserved4.offset + 1] = 0;
    fillText(b, Field::Protocol1.offset, Field::Protocol1.size);
    fillText(b, Field::Protocol2.offset, Field::Protocol2.size);
    return b;
}

// Option bytes with their number of choices.
struct OptionField {
    ConfigField field;
    uint8_t choices;
};
// The first eight counts equal the choiceCount values in CommGroups. A choice added there needs
// its count raised here too, or loading would put the built-in value back.
constexpr std::array<OptionField, 9> OptionFields{{
    {Field::ComPort, 4},
    {Field::BaudRate, 9},
    {Field::Parity, 5},
    {Field::DataBits, 2},
    {Field::StopBits, 2},
    {Field::FlowControl, 3},
    {Field::LocalEcho, 2},
    {Field::Fifo, 2},
    {Field::Sound, 2},
}};

}  // namespace

ConfigRecord::ConfigRecord() : m_bytes(builtInImage()) {}

// The slot number is not checked here, so the caller must keep it in range; slot 3 covers bytes 60
// to 79 of the field.
std::span<const uint8_t> ConfigRecord::connectString(int n) const {
    return field(Field::ConnectStrings).subspan(static_cast<size_t>(n) * ResultStringSize, ResultStringSize);
}

std::span<const uint8_t> ConfigRecord::busyString(int n) const {
    return field(Field::BusyStrings).subspan(static_cast<size_t>(n) * ResultStringSize, ResultStringSize);
}

uint16_t ConfigRecord::portAddress(int n) const {
    const size_t at = Field::PortAddresses.offset + 2 * static_cast<size_t>(n);
    // The bytes are widened to int before the shift, so 03 becomes 0x300 and joins F8 to give
    // 0x3F8.
    return static_cast<uint16_t>(m_bytes[at] | (m_bytes[at + 1] << 8));
}

void ConfigRecord::setPortAddress(int n, uint16_t address) {
    const size_t at = Field::PortAddresses.offset + 2 * static_cast<size_t>(n);
    m_bytes[at] = static_cast<uint8_t>(address & 0xFF);
    m_bytes[at + 1] = static_cast<uint8_t>(address >> 8);
}

uint8_t ConfigRecord::irq(int n) const { return m_bytes[Field::Irqs.offset + static_cast<size_t>(n)]; }

void ConfigRecord::setIrq(int n, uint8_t irq) { m_bytes[Field::Irqs.offset + static_cast<size_t>(n)] = irq; }

int ConfigRecord::replaceDamagedFields() {
    const ConfigRecord builtIn;
    int replaced = 0;
    for (const auto& [f, choices] : OptionFields) {
        const uint8_t value = option(f);
        // Choices count from 1, so 0 is as unusable as a value past the end: Baud Rate 0 or 10
        // becomes 3.
        if (value < 1 || value > choices) {
            setOption(f, builtIn.option(f));
            ++replaced;
        }
    }
    // Port addresses are kept as stored, whatever they hold: the General
    // page stores what was typed, and a restart must give the same record.
    // The serial set-up alone takes an address it cannot use as no port.
    for (int n = 0; n < 4; ++n) {
        // Each IRQ is judged alone, so one bad entry leaves the other three as stored.
        if (!serial::isValidIrq(irq(n))) {
            setIrq(n, builtIn.irq(n));
            ++replaced;
        }
    }
    return replaced;
}

int loadConfig(pc::Dos& dos, std::string_view dosPath, ConfigRecord& record) {
    // Loading only reads, so a file that cannot be written still loads.
    const auto handle = dos.open(dosPath, pc::OpenAccess::Read);
    // When the file does not open, the record stays as it is and the check for damaged fields is
    // not run.
    if (!handle.ok()) {
        return 0;
    }
    // Read into a scratch copy so a failing read leaves the image whole.
    std::array<uint8_t, ConfigRecordSize> buffer{};
    size_t total = 0;
    // One read may bring fewer bytes than asked for, so reading goes on until the record is full,
    // the file ends or a read fails. File bytes past 740 are ignored.
    while (total < ConfigRecordSize) {
        const auto got = dos.read(*handle, std::span(buffer).subspan(total));
        if (!got.ok() || *got == 0) {
            break;
        }
        total += *got;
    }
    (void)dos.close(*handle);
    // Only the bytes received are copied: after 100 bytes, positions 0 to 99 come from the file
    // and the rest keep their values. A failure part way counts as a short file.
    std::copy_n(buffer.begin(), total, record.bytes().begin());
    // Runs after the copy because it checks the merged record, including bytes the file did not
    // supply.
    record.replaceDamagedFields();
    return static_cast<int>(total);
}

// Passes all 740 bytes to replaceFile and hands its result back unchanged.
SaveResult saveConfig(pc::Dos& dos, std::string_view dosPath, const ConfigRecord& record) {
    return replaceFile(dos, dosPath, record.bytes());
}

}  // namespace config
