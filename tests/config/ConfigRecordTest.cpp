// The KAVRO.INI record: the built-in image byte for byte and the handling of
// damaged fields.

#include <gtest/gtest.h>

#include <string>

#include "config/ActiveSettings.h"
#include "config/ConfigRecord.h"

namespace config {
namespace {

// These tests pin the record's 740-byte layout and the repair of single bytes in it. The expected
// image is put together by hand in file order, so a moved or resized field fails even if the
// accessors agree with each other. The damage table then plants one raw byte per case, runs
// replaceDamagedFields and checks both the byte and the returned count.
std::string text(std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// Fills with blanks on the right, but a text longer than width would be cut by resize.
std::string padded(std::string s, size_t width) {
    s.resize(width, ' ');
    return s;
}

TEST(ConfigRecordImage, BuiltInImageByteForByte) {
    const ConfigRecord record;
    const auto b = record.bytes();
    std::string expected;
    // 120 blanks put the next byte at 0x078, the COM port option.
    expected += std::string(40 + 30 + 30 + 20, ' ');
    // Braces make a string of these byte values, 0x078 to 0x07F; the baud rate option is the 3 at
    // 0x079.
    expected += std::string{1, 3, 1, 1, 1, 3, 2, 1};
    expected += std::string(80, ' ');
    expected += std::string{1, 2, 3, 4, 3, 2, 3, 2};
    expected += std::string(25 + 14, ' ');
    expected += padded("CONNECT", 20) + padded("CARRIER", 20) + std::string(40, ' ');
    expected += padded("BUSY", 20) + padded("NO DIAL", 20) + padded("NO CARRIER", 20) + std::string(20, ' ');
    expected += std::string{1};
    // Addresses are stored low byte first: F8 03 is 0x3F8, and the next three are 0x2F8, 0x3E8 and
    // 0x2E8.
    expected += std::string{'\xF8', '\x03', '\xF8', '\x02', '\xE8', '\x03', '\xE8', '\x02'};
    // The list form keeps the two zero bytes, which a C string literal would end at.
    expected += std::string{4, 3, 4, 3, 0, 0};
    expected += std::string(310, ' ');
    // Checked first, so a miscounted run is reported as a wrong length: 430 bytes up to here plus
    // 310 blanks make 740.
    ASSERT_EQ(expected.size(), ConfigRecordSize);
    EXPECT_EQ(text(b), expected);
}

TEST(ConfigRecordImage, AccessorsReadTheTable) {
    const ConfigRecord record;
    EXPECT_EQ(record.portAddress(1), 0x2F8);
    EXPECT_EQ(record.irq(1), 3);
    EXPECT_EQ(text(record.connectString(1)), padded("CARRIER", 20));
    EXPECT_EQ(text(record.busyString(2)), padded("NO CARRIER", 20));
    EXPECT_TRUE(record.soundOn());
    ActiveSettings active;
    active.copyFrom(record);
    EXPECT_EQ(active.comm, CommSettings{});
    EXPECT_FALSE(active.comm.localEchoOn());
    const serial::PortSetup setup = portSetup(record, active);
    // Index 3 is the fourth port, as addresses count from 0.
    EXPECT_EQ(setup.portAddresses[3], 0x2E8);
    EXPECT_EQ(setup.rateOption, 3);
}

struct DamageCase {
    const char* name;
    uint16_t offset;
    uint8_t value;
    uint8_t expected;  // the byte in memory afterwards
};

class DamagedField : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedField, FallsBackToBuiltInValue) {
    const DamageCase& c = GetParam();
    ConfigRecord record;
    // Written through bytes() to place a raw value at any offset, even in the middle of a two-byte
    // address.
    record.bytes()[c.offset] = c.value;
    const int replaced = record.replaceDamagedFields();
    EXPECT_EQ(record.bytes()[c.offset], c.expected);
    // A kept value must not be counted: baud option 10 becomes 3 and gives 1, while 9 stays and
    // gives 0.
    EXPECT_EQ(replaced, c.value == c.expected ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, DamagedField,
    ::testing::Values(DamageCase{"ComPortZero", 0x078, 0, 1},
                      DamageCase{"ComPortFive", 0x078, 5, 1},
                      DamageCase{"ComPortFourKept", 0x078, 4, 4},
                      DamageCase{"BaudTen", 0x079, 10, 3}, DamageCase{"BaudNineKept", 0x079, 9, 9},
                      DamageCase{"ParitySix", 0x07A, 6, 1},
                      DamageCase{"DataBitsThree", 0x07B, 3, 1},
                      DamageCase{"StopBitsFF", 0x07C, 0xFF, 1}, DamageCase{"FlowZero", 0x07D, 0, 3},
                      DamageCase{"EchoThree", 0x07E, 3, 2}, DamageCase{"FifoZero", 0x07F, 0, 1},
                      DamageCase{"SoundNine", 0x19F, 9, 1}, DamageCase{"IrqOne", 0x1A8, 1, 4},
                      DamageCase{"IrqEight", 0x1AB, 8, 3}, DamageCase{"IrqSevenKept", 0x1A9, 7, 7},
                      // Port addresses are kept as stored; the set-up takes an
                      // unusable one as no port.
                      DamageCase{"PortPointingAtPicKept", 0x1A1, 0x00, 0x00},  // 0x00F8
                      DamageCase{"PortUnalignedKept", 0x1A2, 0xF9, 0xF9},      // 0x02F9
                      // Reserved bytes are never interpreted.
                      DamageCase{"ReservedKept", 0x0D0, 0xEE, 0xEE}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ConfigRecordImage, PortZeroMeansNoPortAndIsKept) {
    ConfigRecord record;
    record.setPortAddress(2, 0);
    // Zero is valid in an address, unlike in the COM port option, where it is replaced by 1.
    EXPECT_EQ(record.replaceDamagedFields(), 0);
    EXPECT_EQ(record.portAddress(2), 0);
}

}  // namespace
}  // namespace config
