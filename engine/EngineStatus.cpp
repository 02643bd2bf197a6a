/*
 * Keeps the variables shared with the terminal in one DOS memory block and reports status by
 * storing a value there and far-calling the terminal's routine. The block is allocated and zeroed
 * first; registration then passes the host the address of each variable and asks it for the report
 * routine, port base and IRQ. The getters for those three read the block afterwards, so they
 * depend on registration having run.
 */
#include "engine/EngineStatus.h"

#include <algorithm>
#include <array>

#include "pc/Machine.h"

namespace engine {

namespace {

constexpr uint16_t ParagraphBytes = 16;
constexpr size_t TextMaxChars = 255;

uint16_t loadWord(std::span<const uint8_t> bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

std::unique_ptr<EngineStatus> EngineStatus::create(pc::Machine& machine) {
    // DOS allocates in 16-byte paragraphs, so the size is rounded up: 33 bytes would take (33 +
    // 15) / 16 = 3.
    constexpr auto paragraphs =
        static_cast<uint16_t>((StatusField::BlockBytes + ParagraphBytes - 1) / ParagraphBytes);
    const auto segment = machine.dos().allocate(paragraphs);
    if (!segment.ok()) {
        return nullptr;
    }
    auto status = std::unique_ptr<EngineStatus>(new EngineStatus(machine, *segment));
    const auto block = status->field(0, StatusField::BlockBytes);
    // Zeroes make the report routine null until the host supplies one, so an earlier report calls
    // nothing.
    std::fill(block.begin(), block.end(), uint8_t{0});
    return status;
}

EngineStatus::~EngineStatus() {
    (void)m_machine.dos().free(m_segment);
}

std::span<uint8_t> EngineStatus::field(uint16_t offset, uint16_t length) const {
    return m_machine.dos().memoryAt(address(offset), length);
}

// DS:DX carries the field's address; the call's result is ignored, so an answer is seen only
// through the block.
void EngineStatus::request(HostRequest request, uint16_t at) {
    pc::Registers regs;
    regs.setAh(HostServiceFunction);
    regs.setAl(static_cast<uint8_t>(request));
    regs.ds = m_segment;
    regs.dx = at;
    (void)m_machine.cpu().softwareInterrupt(HostServiceVector, regs);
}

void EngineStatus::registerWithHost() {
    request(HostRequest::RegisterStatusCode, StatusField::Code);
    request(HostRequest::RegisterValue32, StatusField::Value32);
    request(HostRequest::RegisterValue16, StatusField::Value16);
    request(HostRequest::RegisterText, StatusField::Text);
    request(HostRequest::GetReportRoutine, StatusField::ReportRoutine);
    request(HostRequest::GetPortBase, StatusField::PortBase);
    request(HostRequest::GetIrq, StatusField::Irq);
}

// Asks the host again on each call, unlike portBase and irq, which read the stored answer.
uint8_t EngineStatus::fetchMode() {
    request(HostRequest::GetMode, StatusField::Mode);
    return field(StatusField::Mode, 1)[0];
}

pc::FarPointer EngineStatus::reportRoutine() const {
    const auto bytes = field(StatusField::ReportRoutine, 4);
    return {loadWord(bytes.first(2)), loadWord(bytes.subspan(2))};
}

uint16_t EngineStatus::portBase() const {
    return loadWord(field(StatusField::PortBase, 2));
}

uint8_t EngineStatus::irq() const {
    return field(StatusField::Irq, 1)[0];
}

void EngineStatus::report(StatusCode code) {
    // The routine is called without arguments, so the code, and any value before it, must be in
    // the block by then.
    field(StatusField::Code, 1)[0] = static_cast<uint8_t>(code);
    // A terminal that gave no routine (or a null one) gets no reports.
    const pc::FarPointer routine = reportRoutine();
    if (!routine.isNull()) {
        (void)m_machine.cpu().farCall(routine);
    }
}

void EngineStatus::reportValue32(StatusCode code, uint32_t value) {
    const auto bytes = field(StatusField::Value32, 4);
    for (size_t i = 0; i < 4; ++i) {
        // Low byte first: 0x00012345 is stored as 45 23 01 00.
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    report(code);
}

void EngineStatus::reportValue16(StatusCode code, uint16_t value) {
    const auto bytes = field(StatusField::Value16, 2);
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    report(code);
}

void EngineStatus::reportText(StatusCode code, std::string_view text) {
    const auto bytes = field(StatusField::Text, StatusField::TextBytes);
    // The length must fit one byte, so 300 characters are cut to 255.
    const size_t length = std::min(text.size(), TextMaxChars);
    bytes[0] = static_cast<uint8_t>(length);
    std::copy_n(text.begin(), length, bytes.begin() + 1);
    report(code);
}

std::string EngineStatus::requestUploadName() {
    report(StatusCode::UploadNameRequest);
    const auto bytes = field(StatusField::Text, StatusField::TextBytes);
    // The name must be in place when the report returns; a length byte of 5 takes bytes 1 to 5.
    return std::string(bytes.begin() + 1, bytes.begin() + 1 + bytes[0]);
}

}  // namespace engine
