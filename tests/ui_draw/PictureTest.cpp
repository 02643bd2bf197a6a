// The picture format, drawPicture and savePicture, and the built-in
// catalogue checked against its art files.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Planes.h"
#include "ui/Display.h"
#include "ui/Pictures.h"

namespace ui {
namespace {

// Checks pictures from their bytes up to the screen. Hand-made byte lists test the parsing, the
// skip counts and the refusal of short data; drawPicture and savePicture are then tested against
// the planes and pixels of a virtual screen. The catalogue tests build on both: they check each
// entry's size and header, then draw it and compare it with its text art. The data is a four-byte
// header followed by the rows of planes 0 to 3 in turn.
TEST(PictureFormat, HeaderFieldsAndPlaneImages) {
    // 2 bytes x 3 rows; plane p row r holds 0x10 * p + r in both bytes.
    std::vector<uint8_t> bytes = {2, 3, 0, 0};
    for (int p = 0; p < 4; ++p)
        for (int r = 0; r < 3; ++r) bytes.insert(bytes.end(), 2, static_cast<uint8_t>(0x10 * p + r));
    const auto pic = Picture::fromBytes(bytes);
    ASSERT_TRUE(pic.has_value());
    EXPECT_EQ(pic->widthBytes(), 2);
    EXPECT_EQ(pic->widthPixels(), 16);
    EXPECT_EQ(pic->heightRows(), 3);
    EXPECT_EQ(pic->planeImage(2)[0], 0x20);
    // With 2 bytes to a row, byte 5 is the second byte of row 2, hence 0x30 + 2.
    EXPECT_EQ(pic->planeImage(3)[5], 0x32);
    // Four header bytes plus 4 planes * 2 bytes * 3 rows make 28.
    EXPECT_EQ(pictureBytes(2, 3), bytes.size());
}

// The third header byte counts the rows skipped after each plane and the fourth those before plane
// 0. The 0xEE bytes mark skipped data, so a wrong step would bring them onto the screen.
TEST(PictureFormat, SkipCountsStepOverRowsOfData) {
    // 1 byte x 2 rows, 1 row skipped before plane 0, 2 after each plane.
    const std::vector<uint8_t> bytes = {1, 2, 2, 1,
                                        0xEE,                    // skipped before
                                        0x01, 0x02, 0xEE, 0xEE,  // plane 0
                                        0x11, 0x12, 0xEE, 0xEE,  // plane 1
                                        0x21, 0x22, 0xEE, 0xEE,  // plane 2
                                        0x31, 0x32, 0xEE, 0xEE};
    const auto pic = Picture::fromBytes(bytes);
    ASSERT_TRUE(pic.has_value());
    EXPECT_EQ(pic->skipAfterRows(), 2);
    EXPECT_EQ(pic->skipBeforeRows(), 1);

    test::Screen screen;
    Display display(*screen.vga);
    display.drawPicture(10, 4, *pic);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(screen.vga->plane(p)[10 * 80 + 4], 0x10 * p + 1) << "plane " << p;
        EXPECT_EQ(screen.vga->plane(p)[11 * 80 + 4], 0x10 * p + 2) << "plane " << p;
        // The row below the picture stays empty: the skipped rows are passed over in the data and
        // take no space on the screen.
        EXPECT_EQ(screen.vga->plane(p)[12 * 80 + 4], 0x00) << "plane " << p;
    }
}

TEST(PictureFormat, TruncatedBytesAreRefused) {
    const std::vector<uint8_t> header = {4, 4, 0, 0};
    // Three bytes do not even make a header.
    EXPECT_FALSE(Picture::fromBytes(std::span<const uint8_t>(header).first(3)).has_value());
    // A 4 by 4 picture needs 4 + 4 * 4 * 4 = 68 bytes. The 67 here are refused, and the one byte
    // added below makes them enough.
    std::vector<uint8_t> bytes(pictureBytes(4, 4) - 1, 0);
    bytes[0] = 4;
    bytes[1] = 4;
    EXPECT_FALSE(Picture::fromBytes(bytes).has_value());
    bytes.push_back(0);
    EXPECT_TRUE(Picture::fromBytes(bytes).has_value());
}

TEST(DrawPicture, OpaqueOverItsRectangleAndPenIgnored) {
    test::Screen screen;
    Display display(*screen.vga);
    // Colour 15 sets all four planes, so a black picture pixel shows up only if drawPicture clears
    // them.
    for (int y = 0; y < 20; ++y)
        for (int col = 0; col < 10; ++col) screen.paintByte(y, col, 15);
    // 1 byte x 2 rows: blue on the left half, black elsewhere.
    const std::vector<uint8_t> bytes = {1, 2, 0, 0, 0xF0, 0xF0, 0, 0, 0, 0, 0, 0};
    // Black on black, a pen that would hide the blue half if drawPicture used it.
    display.setPen(0, 0);
    display.drawPicture(5, 3, *Picture::fromBytes(bytes));
    // 0xF0 in plane 0 alone sets the left four pixels to colour 1. The other probes take the black
    // half and the pixels just below, right and left of the rectangle.
    EXPECT_EQ(screen.colourAt(3 * 8, 5), 1);
    EXPECT_EQ(screen.colourAt(3 * 8 + 7, 6), 0);
    EXPECT_EQ(screen.colourAt(3 * 8, 7), 15);      // below
    EXPECT_EQ(screen.colourAt(4 * 8, 5), 15);      // right
    EXPECT_EQ(screen.colourAt(3 * 8 - 1, 5), 15);  // left
}

TEST(SavePicture, RegionRoundTripsThroughTheFormat) {
    test::Screen screen;
    Display display(*screen.vga);
    // The colour changes with each row and each byte column, so a region saved from the wrong
    // place or with its rows shifted does not match.
    for (int y = 176; y < 304; ++y)
        for (int col = 17; col < 63; ++col) screen.paintByte(y, col, static_cast<uint8_t>((y + col) & 15));
    // 4 + 4 * 46 * 128 = 23556 bytes, exactly what the region needs; one byte less is refused at
    // the end of the test.
    std::vector<uint8_t> saved(pictureBytes(46, 128));
    const auto pic = display.savePicture(176, 17, 46, 128, saved);
    ASSERT_TRUE(pic.has_value());
    EXPECT_EQ(saved[0], 46);
    EXPECT_EQ(saved[1], 128);
    EXPECT_EQ(saved[2], 0);
    EXPECT_EQ(saved[3], 0);

    display.setPen(15, 15);
    // Wipes the region first, so the colours found below can only come from the saved picture.
    display.fillRect(176, 17, 46, 128);
    display.drawPicture(176, 17, *pic);
    // Steps of 7 rows and 5 columns take a sample instead of every pixel; the + 3 reads inside the
    // byte, away from its edges.
    for (int y = 176; y < 304; y += 7)
        for (int col = 17; col < 63; col += 5) EXPECT_EQ(screen.colourAt(col * 8 + 3, y), (y + col) & 15);

    std::vector<uint8_t> small(pictureBytes(46, 128) - 1);
    EXPECT_FALSE(display.savePicture(176, 17, 46, 128, small).has_value());
}

// A picture with no width is empty wherever its rows would lie, even far
// below plane memory (as the fuzzer found: a row looked up past the last).
TEST(SavePicture, AnEmptyPictureLooksUpNoRows) {
    test::Screen screen;
    Display display(*screen.vga);
    std::vector<uint8_t> saved(64);
    // Row 8192 would begin at offset 8192 * 80 = 655360, far past a 64 KB plane. With no width
    // there is nothing to read, and the four header bytes fit easily into the 64 given.
    const auto pic = display.savePicture(8192, 0, 0, 200, saved);
    ASSERT_TRUE(pic.has_value());
    EXPECT_EQ(saved[0], 0);
    EXPECT_EQ(saved[1], 200);
}

// In pixels both ways, so width is compared with widthPixels and not with widthBytes.
struct Size {
    int width, height;
};

// The catalogue's sizes in pixels.
const std::map<PictureId, Size> CatalogueSizes = {
    {PictureId::IdleMascot, {40, 34}},          {PictureId::IdleTelephone, {24, 34}},
    {PictureId::MascotHandOnPhone, {64, 34}},   {PictureId::MascotOnPhone, {64, 34}},
    {PictureId::MascotTransfer1, {64, 34}},     {PictureId::MascotTransfer2, {64, 34}},
    {PictureId::MascotTransfer3, {64, 34}},     {PictureId::ChevronLeft, {8, 11}},
    {PictureId::ChevronRight, {8, 11}},         {PictureId::FieldCapLeft, {8, 11}},
    {PictureId::FieldCapRight, {8, 11}},        {PictureId::MascotCommunication, {56, 34}},
    {PictureId::MascotPhoneBook, {56, 50}},     {PictureId::MascotLogFile, {40, 43}},
    {PictureId::MascotFKeys, {56, 28}},         {PictureId::KeyCapFKeys, {32, 28}},
    {PictureId::MascotUpload, {48, 34}},        {PictureId::MascotDownload, {48, 55}},
    {PictureId::MascotBackFile, {48, 35}},      {PictureId::MascotError, {64, 34}},
    {PictureId::MascotStrings, {64, 34}},       {PictureId::MascotProtocol, {72, 34}},
    {PictureId::VersionBadge, {64, 8}},         {PictureId::ProductBanner, {168, 40}},
    {PictureId::MakerLogo, {120, 56}},          {PictureId::PressAKey, {88, 23}},
    {PictureId::HandsetA, {16, 10}},            {PictureId::HandsetB, {16, 10}},
    {PictureId::ArrowsIcon, {16, 12}},          {PictureId::ZigzagIcon, {16, 12}},
    {PictureId::ZigzagLine, {48, 14}},          {PictureId::HostBadge, {64, 32}},
};

// These are checked against a range of sizes and not an exact one, so they must not be listed in
// CatalogueSizes as well.
const std::set<PictureId> TitleWords = {
    PictureId::TitleSetup,  PictureId::TitleStrings, PictureId::TitleFKeys,    PictureId::TitleExternal,
    PictureId::TitleProtocol, PictureId::TitleDial,  PictureId::TitleUpload,   PictureId::TitleDownload,
    PictureId::TitleLogfile, PictureId::TitleWrite,  PictureId::TitleError,
};

TEST(Catalogue, EveryPictureHasItsSizeAndNoSkips) {
    const auto all = pictureCatalogue();
    ASSERT_EQ(all.size(), static_cast<size_t>(PictureCount));
    // A new picture has to be entered in one of the two tables: 32 exact sizes and 11 title words
    // now account for all 43.
    ASSERT_EQ(CatalogueSizes.size() + TitleWords.size(), all.size());
    std::set<std::string> names;
    for (size_t i = 0; i < all.size(); ++i) {
        const PictureEntry& e = all[i];
        SCOPED_TRACE(e.name);
        // An entry's place in the catalogue is its id's number, so inserting or moving one means
        // changing the enum in step.
        EXPECT_EQ(static_cast<size_t>(e.id), i);
        // insert reports false for a name already seen. Names must be unique because each one
        // selects an art file.
        EXPECT_TRUE(names.insert(e.name).second);
        EXPECT_EQ(e.picture.skipAfterRows(), 0);
        EXPECT_EQ(e.picture.skipBeforeRows(), 0);
        EXPECT_EQ(e.picture.bytes().size(), pictureBytes(static_cast<unsigned>(e.picture.widthBytes()),
                                                         static_cast<unsigned>(e.picture.heightRows())));
        if (TitleWords.contains(e.id)) {
            EXPECT_GE(e.picture.heightRows(), 32);
            EXPECT_LE(e.picture.heightRows(), 44);
            EXPECT_GE(e.picture.widthPixels(), 80);
            EXPECT_LE(e.picture.widthPixels(), 184);
        } else {
            // at throws for an id that is in neither table, which fails the test instead of
            // comparing with an invented size.
            const Size want = CatalogueSizes.at(e.id);
            EXPECT_EQ(e.picture.widthPixels(), want.width);
            EXPECT_EQ(e.picture.heightRows(), want.height);
        }
    }
    // External and Protocol stand side by side from col 4 and col 27.
    EXPECT_LE(4 + picture(PictureId::TitleExternal).widthBytes(), 27);
}

// The colour each art character stands for.
int artColour(char c) {
    // A character's position is its colour number: '.' is 0, 'b' is 1 and 'W' is 15. Reordering
    // the string would recolour all the art.
    static const std::string Palette = ".bgcrmowkBGCRMYW";
    const auto at = Palette.find(c);
    // A rendered pixel is never -1, so an unknown character counts as a mismatch.
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

// Each picture drawn on screen shows exactly the pixels of its art file.
TEST(Catalogue, DrawnPicturesMatchTheirArt) {
    test::Screen screen;
    Display display(*screen.vga);
    for (const PictureEntry& e : pictureCatalogue()) {
        SCOPED_TRACE(e.name);
        std::ifstream art(std::string(KAVRO_SOURCE_DIR) + "/ui/art/" + e.name + ".txt");
        ASSERT_TRUE(art.good());
        std::vector<std::string> rows;
        // Empty lines and lines starting with '#' are not picture rows, so a black row has to be
        // written out in dots.
        for (std::string line; std::getline(art, line);)
            if (!line.empty() && line[0] != '#') rows.push_back(line);
        // Has to stop the test, because the loop below uses the picture's height to index rows.
        ASSERT_EQ(static_cast<int>(rows.size()), e.picture.heightRows());

        display.setPen(15, 15);
        // Clears what the previous picture left. 60 rows are enough: the tallest picture has 56
        // and starts at row 2.
        display.fillRect(0, 0, 80, 60);
        display.drawPicture(2, 1, e.picture);
        screen.vga->render(*screen.frame, false);
        int mismatches = 0;
        for (int y = 0; y < e.picture.heightRows(); ++y) {
            for (int x = 0; x < e.picture.widthPixels(); ++x) {
                // Byte column 1 is pixel 8, so the picture's first pixel is frame entry 2 * 640 +
                // 8 = 1288.
                const int got = (*screen.frame)[static_cast<size_t>(2 + y) * pc::ScreenWidth + 8 + static_cast<size_t>(x)];
                // Adds 1 for each wrong pixel, so a bad picture gives one failure with a count
                // instead of thousands.
                mismatches += got != artColour(rows[static_cast<size_t>(y)][static_cast<size_t>(x)]);
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(Catalogue, EveryPictureDrawsSomething) {
    for (const PictureEntry& e : pictureCatalogue()) {
        // Counts bytes that are not zero, in any plane. Art left entirely black would still match
        // its picture in the test above; this one catches it.
        int lit = 0;
        for (int p = 0; p < 4; ++p)
            for (uint8_t b : e.picture.planeImage(p)) lit += b != 0;
        EXPECT_GT(lit, 0) << e.name;
    }
}

}  // namespace
}  // namespace ui
