/*
 * Plays the start-up title as a fixed sequence of drawings separated by short waits, then blinks a
 * prompt until a key arrives. Each wait goes through waitStep, which looks for a key, clears the
 * screen when it takes one and returns false. That false travels up through pause and the show
 * methods to runTitleScreen, which returns at once, so nothing is drawn over the cleared screen.
 */
#include "ui/TitleScreen.h"

#include <array>

#include "ui/Boxes.h"
#include "ui/Pictures.h"

namespace ui {

namespace {

struct Place {
    int y, col;
};

// The eight places of the idle mascots, and the animation's clockwise order.
constexpr std::array<Place, 8> MascotPlaces = {
    {{30, 1}, {30, 36}, {30, 71}, {225, 1}, {225, 71}, {420, 1}, {420, 36}, {420, 71}}};
constexpr std::array<Place, 8> ClockwisePlaces = {
    {{30, 1}, {30, 36}, {30, 71}, {225, 71}, {420, 71}, {420, 36}, {420, 1}, {225, 1}}};
constexpr int TelephoneColumnOffset = 5;
constexpr int WaitStepsPerPause = 4;
constexpr int PressAKeyY = 360;
constexpr uint8_t ExitKeyScan = 0x2D;  // Alt-X
constexpr int PressAKeyCol = 34;

}  // namespace

TitleScreen::TitleScreen(ToolkitPlatform& platform, Display& display, Delay& delay)
    : m_platform(platform), m_display(display), m_delay(delay) {}

void TitleScreen::drawWord(int y, int col, std::string_view text) {
    m_display.drawText(y, col, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void TitleScreen::clearScreen() {
    m_display.setPen(ErasePen);
    m_display.fillRect(0, 0, BytesPerRow, pc::ScreenHeight);
}

bool TitleScreen::waitStep() {
    // A key is looked for once a step; the step's delay is the only wait
    // (the delay services the host, so a key pressed meanwhile is there).
    if (!m_platform.keyboard().peek()) {
        // A key pressed during this delay is noticed only at the next step, so a pause that ends
        // here still returns true.
        m_delay.delay(TitleStepUnits);
        return true;
    }
    // The peek above left the key in the buffer; this call takes it out.
    if (const std::optional<pc::KeyEntry> key = m_platform.pollKey()) {
        // Alt-X (also what closing the window gives) ends the title and is
        // left for the main loop, which opens the exit menu as elsewhere.
        if (key->character == 0 && key->scanCode == ExitKeyScan) {
            (void)m_platform.keyboard().push(*key);
        }
        clearScreen();
        return false;
    }
    return true;
}

bool TitleScreen::pause() {
    for (int i = 0; i < WaitStepsPerPause; ++i) {
        if (!waitStep()) return false;
    }
    return true;
}

bool TitleScreen::showMascotsAndAnimation() {
    for (const Place& place : MascotPlaces) {
        m_display.drawPicture(place.y, place.col, picture(PictureId::IdleMascot));
        m_display.drawPicture(place.y, place.col + TelephoneColumnOffset,
                              picture(PictureId::IdleTelephone));
    }
    if (!pause()) return false;
    for (size_t i = 0; i < ClockwisePlaces.size(); ++i) {
        const Place& place = ClockwisePlaces[i];
        m_display.drawPicture(place.y, place.col, picture(PictureId::MascotHandOnPhone));
        if (!waitStep()) return false;
        m_display.drawPicture(place.y, place.col, picture(PictureId::MascotOnPhone));
        // The last place skips its second wait because showMaker draws next: eight places give 8 +
        // 7 = 15 steps.
        if (i + 1 < ClockwisePlaces.size() && !waitStep()) return false;
    }
    return true;
}

bool TitleScreen::showMaker() {
    m_display.drawPicture(177, 33, picture(PictureId::MakerLogo));
    m_display.setPen(White, 0);
    drawWord(250, 31, MakerLine1);
    drawWord(268, 31, MakerLine2);
    if (!pause()) return false;
    m_display.setPen(LightRed, 0);
    drawWord(300, 36, MakerWord);
    // With the pause before the last word, the maker's lines stay up for 4 + 3 * 4 = 16 steps if
    // no key comes.
    for (int i = 0; i < 3; ++i) {
        if (!pause()) return false;
    }
    return true;
}

void TitleScreen::showBanner() {
    m_display.setPen(ErasePen);
    // Erases byte columns 31 to 49 and rows 177 to 315, which takes in the 19-column maker lines
    // and the word at row 300, before the banner goes over the same area.
    m_display.fillRect(177, 31, 19, 139);
    m_display.drawPicture(185, 29, picture(PictureId::ProductBanner));
    m_display.setPen(LightRed, 0);
    drawWord(240, 34, VersionText);
    drawTitleFrame(m_display);
    m_display.setPen(LightMagenta, 0);
    drawWord(276, 27, MakerCredit);
    drawWord(294, 36, MakerYear);
}

void TitleScreen::runTitleScreen() {
    // The || stops at the first false, so showMaker does not run after a key has ended the
    // animation.
    if (!showMascotsAndAnimation() || !showMaker()) {
        return;
    }
    showBanner();
    const Picture pressAKey = picture(PictureId::PressAKey);
    // Only a key leaves this loop. The prompt is shown for four steps and erased for four, using
    // the picture's own size.
    for (;;) {
        if (!pause()) return;
        m_display.drawPicture(PressAKeyY, PressAKeyCol, pressAKey);
        if (!pause()) return;
        m_display.setPen(ErasePen);
        m_display.fillRect(PressAKeyY, PressAKeyCol, pressAKey.widthBytes(),
                           pressAKey.heightRows());
    }
}

}  // namespace ui
