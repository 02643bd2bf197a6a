// The status items: line settings read back by the serial driver from a
// real UART model, the online time, the connect and disconnect figures and the host badge.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "TerminalRig.h"
#include "pc/Cpu.h"
#include "pc/PortBus.h"
#include "pc/serial/Uart.h"
#include "serial/SerialPort.h"
#include "ui/Pictures.h"

namespace terminal::test {
namespace {

// Base address of the modelled UART. The registers used below are offsets from it: 0 and 1 for the
// divisor, 3 for Line Control.
constexpr uint16_t Com1 = 0x3F8;
// The log-activity indicator is drawn over the figure's top rows.
constexpr int BelowIndicator = ui::HandsetY + ui::HandsetHeightRows;

// Whether the screen shows the picture at (y, column), from its row firstRow on.
bool pictureAt(const pc::Vga& vga, int y, int column, ui::PictureId id, int firstRow = 0) {
    // Positions across are in bytes of eight pixels, the width of a text column; positions down
    // are in pixel rows. Each plane must match byte for byte, so the picture's black pixels have
    // to be black on the screen too.
    const ui::Picture picture = ui::picture(id);
    for (int p = 0; p < 4; ++p) {
        const auto image = picture.planeImage(p);
        // firstRow skips the same rows in the picture and on the screen. It must be smaller than
        // the picture's height, or nothing is compared and the result is true.
        for (int r = firstRow; r < picture.heightRows(); ++r) {
            const uint8_t* screen =
                vga.row(p, y + r) + static_cast<size_t>(column);
            if (std::memcmp(screen, image.data() + static_cast<size_t>(r * picture.widthBytes()),
                            static_cast<size_t>(picture.widthBytes())) != 0) {
                return false;
            }
        }
    }
    return true;
}

// A pixel has colour 0 only if its bit is clear in all four planes, so a single set bit in one of
// them is enough to fail.
bool regionIsBlack(const pc::Vga& vga, int y, int column, int widthBytes, int rows) {
    for (int p = 0; p < 4; ++p) {
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < widthBytes; ++c) {
                // A screen row has 80 bytes in each plane: row 22, column 67 is byte 22 * 80 + 67
                // = 1827.
                if (vga.plane(
                        p)[static_cast<size_t>(y + r) * 80 + static_cast<size_t>(column + c)] != 0)
                    return false;
            }
        }
    }
    return true;
}

// Joins the terminal to the serial driver and a UART on a port bus. A test writes the UART's
// registers with program, showLineSettings has the driver read them back and the terminal draw
// them, and shown reads the text from the pixels.
struct UartRig : TerminalRig {
    UartRig()
        : uart(pc::serial::Uart::Options{Com1, 4, pc::serial::UartKind::Ns16550A, false},
               cpu.pic()) {
        ports.attach(Com1, 8, uart);
    }
    // What the program shows after programming the port: the settings as
    // the driver reads them back, or none while the port is gone.
    void showLineSettings(uint16_t address) {
        // The address must be set before lineSettings is called, since the driver reads through
        // flow. An address of 0 means that there is no port.
        flow.setPortAddress(address);
        terminal.showLineSettings(port.lineSettings());
    }
    // Runs before the members are destroyed, so the bus and the UART both still exist when they
    // are separated.
    ~UartRig() { ports.detach(uart); }
    // Bit 7 of Line Control turns offsets 0 and 1 into the two halves of the divisor. A divisor of
    // 384 is 0x180, written as 0x80 and then 0x01. The last write sets the line format and must
    // have bit 7 clear, or the divisor would stay switched in.
    void program(uint16_t divisor, uint8_t lineControl) {
        ports.out8(Com1 + 3, 0x80);
        ports.out8(Com1 + 0, static_cast<uint8_t>(divisor & 0xFF));
        ports.out8(Com1 + 1, static_cast<uint8_t>(divisor >> 8));
        ports.out8(Com1 + 3, lineControl);
    }
    std::string shown() const {
        return readText(vga, LineSettingsY, RateColumn, LineSettingsWidth);
    }
    // The order of these members matters, as they are constructed from top to bottom: uart takes
    // the interrupt controller from cpu, flow needs ports, rx and tx need flow, and port needs all
    // the others except uart.
    pc::PortBus ports;
    pc::Cpu cpu;
    pc::serial::Uart uart;
    serial::FlowControl flow{ports};
    serial::RxQueue rx{flow, cpu};
    serial::TxQueue tx{flow};
    serial::SerialPort port{cpu, ports, flow, rx, tx};
};

struct LineCase {
    uint16_t divisor;
    uint8_t lineControl;
    // The rate is right-aligned in six characters, followed by parity, data bits and stop bits.
    const char* shown;  // columns 67..78
};

// The rate is 115200 divided by the divisor: 48 gives 2400, and 1047 gives 110.03, shown as 110.
// In Line Control, 0x1A has 2 in its low two bits for 7 data bits, bit 2 clear for one stop bit,
// and bits 3 and 4 set for even parity. 0x30 shows N although bits 4 and 5 are set, because bit 3,
// which turns parity on, is clear.
TEST(LineSettings, ReadBackFromTheUart) {
    const LineCase cases[] = {
        {1, 0x03, "115200 N 8 1"},    {0, 0x03, "115200 N 8 1"},  {48, 0x03, "  2400 N 8 1"},
        {384, 0x1A, "   300 E 7 1"},  {12, 0x0B, "  9600 O 8 1"}, {3, 0x2B, " 38400 M 8 1"},
        {6, 0x3F, " 19200 S 8 2"},    {2, 0x07, " 57600 N 8 2"},  {96, 0x30, "  1200 N 5 1"},
        {1047, 0x01, "   110 N 6 1"},
    };
    for (const LineCase& c : cases) {
        auto rig = std::make_unique<UartRig>();
        rig->program(c.divisor, c.lineControl);
        rig->showLineSettings(Com1);
        EXPECT_EQ(rig->shown(), c.shown) << "divisor " << c.divisor;
        // The divisor can only be read with bit 7 of Line Control set, so the driver has to put
        // the old value back afterwards.
        EXPECT_EQ(rig->ports.in8(Com1 + 3), c.lineControl) << "Line Control Register restored";
        // The expected text says nothing of the colour, so the plane that must stay empty is
        // checked separately, over the full 16 rows of each character cell.
        for (int col = RateColumn; col <= StopBitsColumn; ++col) {
            for (int r = 0; r < 16; ++r) {
                // Light magenta: planes 0, 2, 3 carry the glyph, plane 1 stays clear.
                ASSERT_EQ(
                    rig->vga.plane(
                        1)[static_cast<size_t>(LineSettingsY + r) * 80 + static_cast<size_t>(col)],
                    0);
            }
        }
    }
}

// The new rate is two digits shorter, so the leading "11" of 115200 must be overwritten with
// blanks.
TEST(LineSettings, ShorterRateReplacesALongerOne) {
    auto rig = std::make_unique<UartRig>();
    rig->program(1, 0x03);
    rig->showLineSettings(Com1);
    rig->program(48, 0x1A);
    rig->showLineSettings(Com1);
    EXPECT_EQ(rig->shown(), "  2400 E 7 1");
}

TEST(LineSettings, NoPortBlanksThem) {
    auto rig = std::make_unique<UartRig>();
    rig->program(1, 0x03);
    rig->showLineSettings(Com1);
    // The settings were drawn just before, so blank columns here mean they were erased and not
    // merely never drawn.
    rig->showLineSettings(0);
    EXPECT_EQ(rig->shown(), "            ");
}

class OnlineTime : public ::testing::Test {
protected:
    // The clock is set first because the start of the call is taken from it, in seconds since
    // midnight.
    void goOnlineAt(uint8_t hour, uint8_t minute, uint8_t second = 0) {
        rig->clock.setWallTime(pc::DosDate{2026, 12, 22, 2}, pc::DosTime{hour, minute, second, 0});
        rig->terminal.onlineState() = OnlineState{true, secondsSinceMidnight(rig->clock.time())};
        rig->terminal.showOnline();
    }
    std::string shown() const { return readText(rig->vga, OnlineY, OnlineTimeColumn, 12); }
    std::unique_ptr<TerminalRig> rig = std::make_unique<TerminalRig>();
};

TEST_F(OnlineTime, ShowsZeroDuringTheFirstMinute) {
    goOnlineAt(10, 0);
    EXPECT_EQ(shown(), "00:00 Online");
    // Only full minutes count: 59 seconds still show 00:00, and the 60th brings 00:01.
    rig->clock.advance(std::chrono::seconds(59));
    rig->terminal.updateOnlineTime();
    EXPECT_EQ(shown(), "00:00 Online");
    rig->clock.advance(std::chrono::seconds(1));
    rig->terminal.updateOnlineTime();
    EXPECT_EQ(shown(), "00:01 Online");
}

// The start keeps its seconds: a connect at 10:00:45 is a minute old at
// 10:01:45, not at 10:01:00.
TEST_F(OnlineTime, CountsFromTheSecondOfTheConnect) {
    goOnlineAt(10, 0, 45);
    rig->clock.advance(std::chrono::seconds(14));
    rig->terminal.updateOnlineTime();
    EXPECT_EQ(shown(), "00:00 Online");
    // The clock now reads 10:01:44. Its minute has changed, but the call is 59 seconds old and
    // must still show 00:00.
    rig->clock.advance(std::chrono::seconds(45));
    rig->terminal.updateOnlineTime();
    EXPECT_EQ(shown(), "00:00 Online");
    rig->clock.advance(std::chrono::seconds(1));
    rig->terminal.updateOnlineTime();
    EXPECT_EQ(shown(), "00:01 Online");
}

// Going offline clears pixel rows 22 to 37 over pixel columns 536 to 631
// (text columns 67 to 78): the time and "Online", no letter left.
TEST_F(OnlineTime, DisconnectClearsTheTimeAndOnline) {
    goOnlineAt(12, 34);
    // 88 minutes are one hour and 28 minutes, so both the hour and the minute digits are lit
    // before the area is cleared.
    rig->clock.advance(std::chrono::minutes(88));
    rig->terminal.updateOnlineTime();
    ASSERT_EQ(shown(), "01:28 Online");
    rig->terminal.onlineState().online = false;
    rig->terminal.showDisconnect();
    // The bounds are plain numbers and not the OnlineClear constants, so a wrong constant cannot
    // hide letters that were left behind.
    int lit = 0;
    for (int y = 22; y <= 37; ++y) {
        for (int x = 536; x <= 631; ++x) {
            if (pixel(rig->vga, x, y) != 0)
                ++lit;
        }
    }
    EXPECT_EQ(lit, 0);
}

// At 00:20 the seconds since midnight are 1200, fewer than the 85800 of the start. Only with a
// day's 86400 added does the difference become 1800 seconds, or 30 minutes.
TEST_F(OnlineTime, CallOverMidnight) {
    goOnlineAt(23, 50);
    rig->clock.advance(std::chrono::minutes(30));
    rig->terminal.updateOnlineTime();
    EXPECT_EQ(shown(), "00:30 Online");
}

TEST_F(OnlineTime, HoursAndMinutes) {
    goOnlineAt(8, 15);
    rig->clock.advance(std::chrono::minutes(12 * 60 + 59));
    rig->terminal.updateOnlineTime();
    EXPECT_EQ(shown(), "12:59 Online");
}

TEST_F(OnlineTime, HiddenBlinkPhaseRefreshesIt) {
    goOnlineAt(9, 0);
    rig->clock.advance(std::chrono::minutes(3));
    // The restart comes after the three minutes, so that the 450 ms alone decide the phase: 8
    // ticks or so fall within the hidden ticks 7 to 12, in which a step redraws the time.
    rig->terminal.restartBlink();
    rig->clock.advance(std::chrono::milliseconds(450));  // about 8 ticks
    rig->terminal.blinkStep();
    EXPECT_EQ(shown(), "00:03 Online");
}

TEST_F(OnlineTime, NothingWhileOffline) {
    rig->terminal.updateOnlineTime();
    EXPECT_TRUE(
        regionIsBlack(rig->vga, OnlineY, OnlineTimeColumn, OnlineClearWidth, OnlineClearHeight));
}

TEST(Connection, ConnectShowsOnlineAndBothPoses) {
    auto rig = std::make_unique<TerminalRig>();
    rig->handset.setState(ui::HandsetState::A);
    rig->clock.setWallTime(pc::DosDate{2026, 12, 22, 2}, pc::DosTime{12, 0, 0, 0});
    rig->terminal.onlineState() = OnlineState{true, secondsSinceMidnight(rig->clock.time())};
    bool firstPoseDuringPause = false;
    // The second pose is drawn over the first at the same place, so the first can only be seen
    // from inside the pause. The flag stays false if the pause never comes.
    rig->hooks.onPause = [&] {
        firstPoseDuringPause =
            pictureAt(rig->vga, 0, 1, ui::PictureId::MascotHandOnPhone, BelowIndicator);
    };
    rig->terminal.showConnect();
    EXPECT_EQ(rig->hooks.pauses, 1);
    EXPECT_TRUE(firstPoseDuringPause);
    EXPECT_EQ(readText(rig->vga, OnlineY, OnlineTimeColumn, 12), "00:00 Online");
    // The indicator is redrawn over the figure and not advanced.
    EXPECT_TRUE(pictureAt(rig->vga, ui::HandsetY, ui::HandsetCol, ui::PictureId::HandsetA));
    EXPECT_EQ(rig->handset.state(), ui::HandsetState::A);
    EXPECT_TRUE(pictureAt(rig->vga, 0, 1, ui::PictureId::MascotOnPhone, BelowIndicator));
}

TEST(Connection, DisconnectRemovesOnlineAndBadgeAndShowsTheIdleFigure) {
    auto rig = std::make_unique<TerminalRig>();
    rig->clock.setWallTime(pc::DosDate{2026, 12, 22, 2}, pc::DosTime{12, 0, 0, 0});
    rig->terminal.onlineState() = OnlineState{true, secondsSinceMidnight(rig->clock.time())};
    rig->terminal.showConnect();
    rig->feed("\x1b[25s");
    // Asserted before the disconnect, because the checks for a removed badge would also pass if it
    // had never been drawn.
    ASSERT_TRUE(rig->terminal.badgeShown());
    ASSERT_TRUE(pictureAt(rig->vga, BadgeY, BadgeColumn, ui::PictureId::HostBadge));
    bool firstPoseDuringPause = false;
    // Set only after showConnect, so the flag tells of the pause in showDisconnect and not of the
    // one while connecting.
    rig->hooks.onPause = [&] {
        firstPoseDuringPause =
            pictureAt(rig->vga, 0, 1, ui::PictureId::MascotHandOnPhone, BelowIndicator);
    };
    rig->terminal.onlineState().online = false;
    rig->terminal.showDisconnect();
    EXPECT_TRUE(firstPoseDuringPause);
    EXPECT_FALSE(rig->terminal.badgeShown());
    EXPECT_TRUE(regionIsBlack(rig->vga, BadgeY, BadgeColumn, BadgeWidthBytes, BadgeHeight));
    EXPECT_TRUE(
        regionIsBlack(rig->vga, OnlineY, OnlineTimeColumn, OnlineClearWidth, OnlineClearHeight));
    // The idle figure is compared from its top row, the telephone only below the indicator, whose
    // cell is drawn over it.
    EXPECT_TRUE(pictureAt(rig->vga, 0, FigureColumn, ui::PictureId::IdleMascot));
    EXPECT_TRUE(
        pictureAt(rig->vga, 0, IdleTelephoneColumn, ui::PictureId::IdleTelephone, BelowIndicator));
    // The indicator was off: its cell is black over the figure.
    EXPECT_TRUE(regionIsBlack(rig->vga, ui::HandsetY, ui::HandsetCol, ui::HandsetWidthBytes,
                              ui::HandsetHeightRows));
}

}  // namespace
}  // namespace terminal::test
