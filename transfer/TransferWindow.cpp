/*
 * Takes a file transfer from the user's choice to the restored screen: it saves half of the
 * screen, draws the upload or download window there, steps through protocol, directory and file
 * name, runs the protocol and puts the screen back. Both run and startDownload go through
 * startStep, which hands an external protocol to runExternal, or else changes drive and directory,
 * calls runProtocol and changes back. The choices and text fields are members, so dialog steps,
 * drawing and protocols work on the same values. Several paths may ask for the saved region back;
 * m_regionSaved lets only the first of them draw it.
 */
#include "transfer/TransferWindow.h"

#include <algorithm>

#include "session/TerminalMenuLine.h"
#include "transfer/AbandonedTransfer.h"
#include "ui/Dialog.h"
#include "ui/ErrorBox.h"
#include "ui/Pictures.h"

namespace transfer {

namespace {

// The list and the fields pass 15 minus one of these as the second pen value: 15 - 10 = 5 for the
// chosen name, 15 - 2 = 13 for the others.
constexpr uint8_t Green = 2;
constexpr uint8_t Cyan = 3;
constexpr uint8_t LightGreen = 10;

// The window: columns 40 to 79, pixel rows 48 to 431.
constexpr int WindowTop = 48;
constexpr int WindowCol = 40;
constexpr int WindowColumns = 40;
constexpr int WindowRows = 384;

// The hotspot tables repeat these positions as plain pixel numbers: column 56 times 8 is 448, and
// 20 characters more end at 608. Move a field and its hotspot together.
constexpr int DirectoryY = 294;
constexpr int FileY = 312;
constexpr int FieldCol = 56;
// TransferWindow::delay sleeps one millisecond per unit, so this is 200 ms between two pictures.
constexpr uint32_t AnimationPauseUnits = 200;

enum class Step : ui::StepId { Protocol = 1, Directory, File };
constexpr ui::StepId id(Step s) {
    return static_cast<ui::StepId>(s);
}

// An item's place in the table plus one is its choice number, and run cuts the table after the
// last choice on offer, so the external names must stay last. Built-in names are drawn from column
// 44 with a leading blank, hence column 45 here.
constexpr std::array<ui::ListItem, 6> UploadItems{
    {{198, 45, 7}, {214, 45, 7}, {230, 45, 7}, {246, 45, 7}, {198, 58, 15}, {214, 58, 15}}};
constexpr std::array<ui::ListItem, 5> DownloadItems{
    {{198, 45, 7}, {214, 45, 7}, {230, 45, 7}, {198, 58, 15}, {214, 58, 15}}};
// The external names have no hot keys: FFh is a character no key gives here.
constexpr std::array<uint8_t, 12> UploadHotKeys{'a', 'A', 'x',  'X',  'y',  'Y',
                                                'z', 'Z', 0xFF, 0xFF, 0xFF, 0xFF};
// Two keys per item, small and capital letter, in the order of the items; run takes the first 2 *
// available entries, so 4 choices use 8 of these 10.
constexpr std::array<uint8_t, 10> DownloadHotKeys{'x', 'X',  'y',  'Y',  'z',
                                                  'Z', 0xFF, 0xFF, 0xFF, 0xFF};
// Indexed by choice - 1, both for the list and for the status panel. The number of names must
// agree with the 4 and 3 built-in protocols that run and startStep count with.
constexpr std::array<std::string_view, 4> UploadNames{" ASCII   ", " X-Modem ", " Y-Modem ",
                                                      " Z-Modem "};
constexpr std::array<std::string_view, 3> DownloadNames{" X-Modem ", " Y-Modem ", " Z-Modem "};

// The terminal is told as a transfer takes the line and again once it has
// given it back.
class TransferBounds {
public:
    // Only a reference is kept, so the function must outlive this object. Copying is deleted
    // because a copy's destructor would tell the terminal once more.
    explicit TransferBounds(const std::function<void()>& boundary) : m_boundary(boundary) {
        tell();
    }
    ~TransferBounds() { tell(); }
    TransferBounds(const TransferBounds&) = delete;
    TransferBounds& operator=(const TransferBounds&) = delete;

private:
    void tell() const {
        if (m_boundary)
            m_boundary();
    }
    const std::function<void()>& m_boundary;
};

// A name's spot is one 16-pixel text line high and carries its choice as the tag: nameSpot(214,
// 352, 424, 2) covers rows 214 to 230 and pixel columns 44 * 8 to 53 * 8, the nine characters of a
// built-in name.
constexpr ui::Hotspot nameSpot(uint16_t row, uint16_t left, uint16_t right, uint16_t choice) {
    return {row, left, static_cast<uint16_t>(row + 16), right, id(Step::Protocol), choice};
}

// Both external names have a spot even when they are blank; the protocol step compares the tag
// with the number of choices on offer. The two field spots carry tag 0, which leaves the choice as
// it is.
constexpr std::array<ui::Hotspot, 10> UploadSpots{{
    nameSpot(198, 352, 424, 1),
    nameSpot(214, 352, 424, 2),
    nameSpot(230, 352, 424, 3),
    nameSpot(246, 352, 424, 4),
    nameSpot(198, 464, 584, 5),
    nameSpot(214, 464, 584, 6),
    {294, 448, 312, 608, id(Step::Directory), 0},
    {312, 448, 328, 544, id(Step::File), 0},
    ui::okHotspot(ui::FinishStep),
    ui::cancelHotspot(ui::LeaveStep),
}};
// With no ASCII entry the numbers move down by one: X-Modem is 1 here and the external names are 4
// and 5.
constexpr std::array<ui::Hotspot, 9> DownloadSpots{{
    nameSpot(198, 352, 424, 1),
    nameSpot(214, 352, 424, 2),
    nameSpot(230, 352, 424, 3),
    nameSpot(198, 464, 584, 4),
    nameSpot(214, 464, 584, 5),
    {294, 448, 312, 608, id(Step::Directory), 0},
    {312, 448, 328, 544, id(Step::File), 0},
    ui::okHotspot(ui::FinishStep),
    ui::cancelHotspot(ui::LeaveStep),
}};

// The span points into the text and copies nothing, so the text must live as long as the span is
// used.
std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A field up to its first blank or NUL.
std::string cutAtBlank(std::span<const uint8_t> field) {
    std::string text;
    for (const uint8_t c : field) {
        // "GAME.ZIP" followed by four blanks gives "GAME.ZIP"; a field filled to its last
        // character is taken whole, and one that starts with a blank gives an empty string.
        if (c == ' ' || c == 0)
            break;
        text += static_cast<char>(c);
    }
    return text;
}

}  // namespace

// The external names can only be offered in order, because the caller cuts its tables after this
// many entries. With 4 built in, a blank first name gives 4 whatever the second holds, a first
// name alone gives 5, and both give 6.
uint16_t availableChoices(uint16_t builtIn, uint8_t firstOfName1, uint8_t firstOfName2) {
    if (firstOfName1 == ' ')
        return builtIn;
    if (firstOfName2 == ' ')
        return static_cast<uint16_t>(builtIn + 1);
    return static_cast<uint16_t>(builtIn + 2);
}

// The protocol objects are given the panel, the clock and this window itself, and the lambdas
// capture this, so the window must stay at one address. Members are built in the order of the
// class, not of this list: m_panel and m_clock have to stay declared ahead of m_xmodem and
// m_ascii.
TransferWindow::TransferWindow(const TransferWindowParts& parts)
    : m_parts(parts),
      m_editor(parts.session.toolkit.platform, parts.session.toolkit.display,
               parts.session.toolkit.pointer),
      m_panel(parts.session.toolkit.display),
      m_clock(parts.session.toolkit.platform.clock()),
      m_xmodem(TransferParts{parts.session.toolkit.platform, parts.session.dos, parts.rx, parts.tx,
                             parts.session.lines, m_panel, m_clock, *this, parts.serviceHost}),
      m_ascii(AsciiParts{parts.session.toolkit.platform, parts.session.dos, parts.rx, parts.tx,
                         parts.session.lines, parts.session.toolkit.display, m_clock, *this,
                         parts.feedOneReceived,
                         [this] {
                             // The ASCII upload uses this to bring the terminal picture back while
                             // it is still running; the restore in closeWindow then finds nothing
                             // left to do.
                             ui::PointerHidden hidden(m_parts.session.toolkit.pointer);
                             restoreRegion();
                         },
                         parts.serviceHost}),
      m_engine(parts.engine,
               StatusTargets{m_panel, parts.session.toolkit.pointer, m_uploadFile, m_downloadFile,
                             [this] { updateOnlineTime(); }},
               *this) {}

// The Sound option is read at each alert, so a changed setting counts from the next one on.
void TransferWindow::alert() {
    m_parts.sound.alert(m_parts.session.config.option(config::Field::Sound));
}

void TransferWindow::showBadFilename() {
    m_parts.session.errorBox.showErrorBox(ui::ErrorCode::BadFilename, false);
}

void TransferWindow::updateOnlineTime() {
    m_parts.session.terminal.updateOnlineTime();
}

// One unit is slept as one millisecond, for the protocols' pauses as well as for the line
// animation.
void TransferWindow::delay(uint32_t units) {
    m_parts.session.toolkit.platform.sleepFor(std::chrono::milliseconds(units));
}

void TransferWindow::openUploadWindow() {
    run(true);
}

void TransferWindow::openDownloadWindow() {
    run(false);
}

// A picture holds at most 255 rows, so the region is kept as two halves.
constexpr int HalfRows = WindowRows / 2;
// 384 rows make two halves of 192, each below the limit. The buffer holds the upper half first and
// the lower half directly after it.
constexpr size_t HalfBytes = ui::pictureBytes(WindowColumns, HalfRows);

// Must run before anything of the window is drawn, or the window itself would be saved.
void TransferWindow::saveRegion() {
    auto& display = m_parts.session.toolkit.display;
    m_region.resize(2 * HalfBytes);
    const std::span<uint8_t> all(m_region);
    // True only when both halves were saved. If either fails, restoreRegion draws nothing at all
    // rather than half a picture.
    m_regionSaved =
        display.savePicture(WindowTop, WindowCol, WindowColumns, HalfRows, all.first(HalfBytes)) &&
        display.savePicture(WindowTop + HalfRows, WindowCol, WindowColumns, HalfRows,
                            all.last(HalfBytes));
    // The area is cleared whether or not the save worked, so the window starts on an empty
    // background in both cases.
    display.setPen(ui::ErasePen);
    display.fillRect(WindowTop, WindowCol, WindowColumns, WindowRows);
}

// Draws the saved screen at most once for each save. Callers may therefore ask again freely: after
// an external protocol has rebuilt the screen, the call in closeWindow leaves it alone.
void TransferWindow::restoreRegion() {
    if (!m_regionSaved)
        return;
    auto& display = m_parts.session.toolkit.display;
    const std::span<const uint8_t> all(m_region);
    if (const auto top = ui::Picture::fromBytes(all.first(HalfBytes)))
        display.drawPicture(WindowTop, WindowCol, *top);
    if (const auto bottom = ui::Picture::fromBytes(all.last(HalfBytes))) {
        display.drawPicture(WindowTop + HalfRows, WindowCol, *bottom);
    }
    m_regionSaved = false;
}

// Saves the region and draws the parts of the window that do not depend on the dialog. The cursor
// and the pointer are hidden first so that neither is caught in the saved picture.
void TransferWindow::open(bool upload, bool clearFile) {
    auto& p = m_parts.session;
    auto& tk = p.toolkit;
    ui::PointerHidden hidden(tk.pointer);
    p.terminal.hideCursor();
    saveRegion();
    p.menus.drawSecondLineMenu(session::TerminalMenu);
    tk.chooser.markItem(session::TerminalMenuList,
                        static_cast<uint16_t>(upload ? session::TerminalItem::Upload
                                                     : session::TerminalItem::Download));
    ui::drawBevelledFrame(tk.display, {325, 634, 56, 425}, ui::Blue);
    const auto directory =
        p.config.field(upload ? config::Field::UploadDirectory : config::Field::DownloadDirectory);
    // The window edits its own copy, and nothing here writes it back to the configuration. The
    // configured field must hold at least the 20 bytes of m_directory.
    std::copy_n(directory.begin(), m_directory.size(), m_directory.begin());
    // Only the download name is cleared on opening. The upload name was already emptied by the
    // closeWindow of the upload before.
    if (clearFile)
        m_downloadFile.fill(0);
    tk.display.drawPicture(
        80, 44, ui::picture(upload ? ui::PictureId::TitleUpload : ui::PictureId::TitleDownload));
    if (upload) {
        tk.display.drawPicture(78, 59, ui::picture(ui::PictureId::MascotUpload));
    } else {
        tk.display.drawPicture(70, 70, ui::picture(ui::PictureId::MascotDownload));
    }
}

// Redraws all names with the chosen one highlighted. The callers hide the pointer first.
void TransferWindow::drawList(bool upload) {
    auto& d = m_parts.session.toolkit.display;
    const uint16_t choice = upload ? m_uploadChoice : m_downloadChoice;
    const auto names = upload ? std::span<const std::string_view>(UploadNames) : DownloadNames;
    const uint16_t builtIn = static_cast<uint16_t>(names.size());
    for (uint16_t i = 0; i < builtIn; ++i) {
        d.setPen(15, static_cast<uint8_t>(15 - (choice == i + 1 ? LightGreen : Green)));
        d.drawText(198 + 16 * i, 44, bytesOf(names[i]));
    }
    // The external names are drawn even when blank. They count on from the built-in ones: in the
    // upload list 5 and 6, in the download list 4 and 5.
    const auto one = m_parts.session.config.field(config::Field::Protocol1).first(15);
    const auto two = m_parts.session.config.field(config::Field::Protocol2).first(15);
    d.setPen(15, static_cast<uint8_t>(15 - (choice == builtIn + 1 ? LightGreen : Green)));
    d.drawText(198, 58, one);
    d.setPen(15, static_cast<uint8_t>(15 - (choice == builtIn + 2 ? LightGreen : Green)));
    d.drawText(214, 58, two);
}

// Opens the window, lets the dialog collect choice, directory and file name, and starts the
// transfer only if the dialog was finished. closeWindow follows in either case.
void TransferWindow::run(bool upload) {
    auto& p = m_parts.session;
    auto& tk = p.toolkit;
    // Pending terminal output has to reach the screen before open saves the region, or it would be
    // absent from the picture put back later.
    p.terminal.flushDrawing();
    // Both scopes last until run returns, so the pointer modes and the live terminal come back
    // only after closeWindow has restored the screen.
    const ui::PointerModeScope savedModes(tk.pointer);
    const ui::TerminalLiveScope terminalStopped(tk.terminalLive, false);
    open(upload, !upload);
    {
        ui::PointerHidden hidden(tk.pointer);
        tk.display.setPen(Cyan, 0);
        tk.display.drawText(166, 44, bytesOf("Protocol"));
        tk.display.drawText(294, 44, bytesOf("Directory"));
        tk.display.drawText(312, 44, bytesOf("File"));
        drawList(upload);
        tk.display.setPen(15, static_cast<uint8_t>(15 - Green));
        tk.display.drawText(DirectoryY, FieldCol, m_directory);
        // The caps stand just outside the 20 characters of the field, at columns 55 and 76.
        tk.display.drawPicture(DirectoryY + 2, FieldCol - 1,
                               ui::picture(ui::PictureId::FieldCapLeft));
        tk.display.drawPicture(DirectoryY + 2, FieldCol + 20,
                               ui::picture(ui::PictureId::FieldCapRight));
        if (upload) {
            tk.display.drawPicture(FileY + 2, FieldCol - 1,
                                   ui::picture(ui::PictureId::FieldCapLeft));
            tk.display.drawPicture(FileY + 2, FieldCol + 12,
                                   ui::picture(ui::PictureId::FieldCapRight));
        }
    }
    tk.boxes.showOkCancelPanel();
    if (upload) {
        tk.pointer.setHotspotTable(UploadSpots);
    } else {
        tk.pointer.setHotspotTable(DownloadSpots);
    }
    // closeWindow switches this off again.
    tk.pointer.setRightClickCancels(true);

    const auto one = p.config.field(config::Field::Protocol1);
    const auto two = p.config.field(config::Field::Protocol2);
    const uint16_t builtIn = upload ? 4 : 3;
    const uint16_t available = availableChoices(builtIn, one[0], two[0]);
    // A reference to the member, so that drawList and startStep see the new choice and the next
    // window opens with it.
    uint16_t& choice = upload ? m_uploadChoice : m_downloadChoice;
    // At most 4 + 2 = 6 or 3 + 2 = 5 choices are on offer, which is exactly the length of each
    // table.
    const auto items = upload ? std::span<const ui::ListItem>(UploadItems).first(available)
                              : std::span<const ui::ListItem>(DownloadItems).first(available);
    const auto keys = upload ? std::span<const uint8_t>(UploadHotKeys).first(2 * available)
                             : std::span<const uint8_t>(DownloadHotKeys).first(2 * available);
    // The editor writes straight into the member that startStep reads later; its 12 characters
    // hold a name of eight, a dot and three.
    auto fileStep = [&](const ui::Arrival&) {
        return m_editor.editField(ui::FieldKind::UpperText, FileY, FieldCol, 12, Green,
                                  fileField(upload)) == ui::EditResult::Accepted
                   ? ui::StepOutcome::Accepted
                   : ui::StepOutcome::Cancelled;
    };
    // Each step names where to go when accepted and when cancelled. Accepting leads from protocol
    // to directory to file and then finishes; cancelling goes back one step, and from the protocol
    // list it leaves the window.
    const std::array<ui::DialogStep, 3> steps{{
        {id(Step::Protocol),
         [&](const ui::Arrival& arrival) {
             // A tag other than 0 means that a name in the list was clicked. With 5 choices on
             // offer, tag 5 becomes the choice, while tag 6 keeps the old one.
             if (arrival && arrival->tag != 0) {
                 // A click on a blank external name is ignored.
                 if (arrival->tag <= available)
                     choice = arrival->tag;
                 ui::PointerHidden hidden(tk.pointer);
                 drawList(upload);
             }
             tk.pointer.setHitList(items);
             ui::SelectionList list{choice, items, keys};
             const ui::ChooserResult result =
                 tk.chooser.runChooser(list, ui::Orientation::Vertical);
             if (result.outcome != ui::ChooserOutcome::Chosen)
                 return ui::StepOutcome::Cancelled;
             choice = list.selected;
             ui::PointerHidden hidden(tk.pointer);
             // The chooser's own mark is taken off before the list is redrawn, so the highlight
             // from drawList is what remains while the fields are edited.
             tk.chooser.unmarkItem(list, choice);
             drawList(upload);
             return ui::StepOutcome::Accepted;
         },
         {id(Step::Directory), ui::LeaveStep}},
        {id(Step::Directory),
         [&](const ui::Arrival&) {
             return m_editor.editField(ui::FieldKind::UpperText, DirectoryY, FieldCol, 20, Green,
                                       m_directory) == ui::EditResult::Accepted
                        ? ui::StepOutcome::Accepted
                        : ui::StepOutcome::Cancelled;
         },
         {id(Step::File), id(Step::Protocol)}},
        {id(Step::File), fileStep, {ui::FinishStep, id(Step::Directory)}},
    }};
    ui::Dialog dialog(tk.pointer, steps);
    // The transfer runs while the window is still open, because the status panel and the restore
    // in closeWindow both need it.
    if (dialog.run(id(Step::Protocol)) == ui::DialogEnd::Finished) {
        startStep(upload);
    }
    closeWindow(upload);
}

// choice counts from 1 as in DownloadChoice. Without draw no region has been saved, so the
// restores on the way do nothing.
void TransferWindow::startDownload(uint16_t choice, bool draw) {
    auto& tk = m_parts.session.toolkit;
    const ui::PointerModeScope savedModes(tk.pointer);
    const ui::TerminalLiveScope terminalStopped(tk.terminalLive, false);
    m_downloadChoice = choice;
    if (draw)
        open(false, false);
    startStep(false);
    if (draw)
        closeWindow(false);
}

void TransferWindow::startExternalDownload(uint8_t selector) {
    const auto directory = m_parts.session.config.field(config::Field::DownloadDirectory);
    // m_directory may still hold the upload directory of an earlier window, so it is loaded
    // afresh.
    std::copy_n(directory.begin(), m_directory.size(), m_directory.begin());
    const TransferBounds bounds(m_parts.transferBoundary);
    if (m_parts.runExternal)
        m_parts.runExternal(selector, m_directory, m_downloadFile);
}

// Goes to the drive and directory of the Directory field and notes the old ones. startStep changes
// back even after a failure, so both saved members must be set before the first return; that is
// why a bad drive is only remembered at first.
bool TransferWindow::enterDirectory() {
    auto& p = m_parts.session;
    pc::Dos& dos = p.dos;
    m_savedDrive = dos.currentDrive();
    bool driveFailed = false;
    if (m_directory[1] == ':') {
        // The drive is read back after selecting it, and the change counts only if the letter
        // matches.
        const char letter = static_cast<char>(m_directory[0]);
        // Only a capital letter names a drive.
        driveFailed = letter < 'A' || letter > 'Z' || !dos.selectDrive(letter).ok() ||
                      dos.currentDrive() != letter;
    }
    // This is the directory of the drive just selected, not of the old one. From C: with "D:\DL"
    // in the field, C is saved as the drive and the directory D: was in as the path.
    const auto current = dos.currentDirectory(dos.currentDrive());
    // The leading backslash makes the path absolute, so the way back does not depend on where the
    // transfer left off. If the query fails, the root is used.
    m_savedDirectory = "\\" + (current.ok() ? *current : std::string());
    if (driveFailed) {
        p.errorBox.showErrorBox(ui::ErrorCode::InvalidDrive, false);
        return false;
    }
    // The drive is already selected, so its prefix is dropped. "D:" alone leaves an empty path,
    // and the drive stays in its current directory.
    std::string path = cutAtBlank(m_directory);
    if (path.size() >= 2 && path[1] == ':')
        path.erase(0, 2);
    if (!path.empty() && !dos.changeDirectory(path).ok()) {
        // Error 53h: the critical-error box has already said what failed.
        if (dos.lastError() != pc::DosError::FailOnInt24) {
            p.errorBox.showErrorBox(ui::ErrorCode::InvalidPath, false);
        }
        return false;
    }
    return true;
}

// Runs the chosen protocol with the fields as they stand. An external protocol leaves early and
// gets the directory as an argument; the built-in ones work in the current directory, so it is
// changed around them.
void TransferWindow::startStep(bool upload) {
    auto& p = m_parts.session;
    auto& tk = p.toolkit;
    tk.boxes.closeButtonPanel();
    const uint16_t choice = upload ? m_uploadChoice : m_downloadChoice;
    const bool builtIn = upload ? choice <= 4 : choice <= 3;
    if (!builtIn) {
        // runExternal counts downloads as 1 and 2 and uploads as 3 and 4: upload choices 5 and 6
        // become 3 and 4, download choices 4 and 5 become 1 and 2.
        const auto selector = static_cast<uint8_t>(upload ? choice - 2 : choice - 3);
        restoreRegion();
        // The region is put back once, before the run: the shell rebuilds
        // the screen, and closing leaves what it drew.
        const TransferBounds bounds(m_parts.transferBoundary);
        if (m_parts.runExternal)
            m_parts.runExternal(selector, m_directory, fileField(upload));
        return;
    }
    const std::string name = cutAtBlank(fileField(upload));
    if (enterDirectory()) {
        // Choice 1 is ASCII only in the upload list. It gets no status panel, since the terminal
        // is shown during that transfer.
        const bool ascii = upload && choice == 1;
        if (!ascii) {
            ui::PointerHidden hidden(tk.pointer);
            m_panel.draw();
            const auto names =
                upload ? std::span<const std::string_view>(UploadNames) : DownloadNames;
            m_panel.showProtocolName(bytesOf(names[choice - 1]));
            m_panel.showFileName(fileField(upload));
        }
        showLineAnimation(true);
        // Created only once the directory is reached, so a wrong path tells the terminal nothing.
        // It ends with this block, before the closing animation.
        const TransferBounds bounds(m_parts.transferBoundary);
        runProtocol(upload, choice, name);
    }
    // Reached after a failed enterDirectory too. The order matters: the saved path belongs to the
    // drive still selected, so the directory is put back first and the drive after it.
    showLineAnimation(false);
    (void)p.dos.changeDirectory(m_savedDirectory);
    (void)p.dos.selectDrive(m_savedDrive);
}

void TransferWindow::runProtocol(bool upload, uint16_t choice, std::string_view name) {
    if (upload && choice == static_cast<uint16_t>(UploadChoice::Ascii)) {
        auto& p = m_parts.session;
        // The terminal stays in view while the text goes out.
        p.toolkit.pointer.confinePointerToBar();
        const AsciiEnd end = m_ascii.asciiUpload(name);
        ui::PointerHidden hidden(p.toolkit.pointer);
        p.menus.closeSecondLineMenu(session::TerminalMenu);
        // In these two cases the region is put back here. If the upload has already restored it
        // through its callback, the call draws nothing.
        if (end == AsciiEnd::NotOpened || end == AsciiEnd::NoCarrier)
            restoreRegion();
        return;
    }
    // Z-Modem is 4 in the upload list and 3 in the download list, where 4 is an external protocol,
    // so direction and number must be tested together.
    if ((upload && choice == static_cast<uint16_t>(UploadChoice::Zmodem)) ||
        (!upload && choice == static_cast<uint16_t>(DownloadChoice::Zmodem))) {
        // The mode must be set before the engine runs. The engine is not passed the name; it was
        // given both file fields when it was built.
        m_engine.setMode(upload ? ZmodemMode::Send : ZmodemMode::Receive);
        m_engine.runEngine();
        return;
    }
    // Stays empty when the file could not be opened or created; the far end was then never
    // answered and needs no cancel.
    std::optional<TransferEnd> end;
    if (upload) {
        if (choice == static_cast<uint16_t>(UploadChoice::Xmodem))
            end = m_xmodem.xmodemSend(name);
        if (choice == static_cast<uint16_t>(UploadChoice::Ymodem))
            end = m_xmodem.ymodemSend(name);
    } else {
        if (choice == static_cast<uint16_t>(DownloadChoice::Xmodem))
            end = m_xmodem.xmodemReceive(name);
        if (choice == static_cast<uint16_t>(DownloadChoice::Ymodem))
            end = m_xmodem.ymodemReceive(name);
    }
    // A transfer the user broke off leaves the far end running: lrzsz and
    // most peers take only two CANs in a row as a cancel, and the rest of
    // its block is still on the way. The cancel sequence stops it, and what
    // it still sends is thrown away rather than shown. After the far end's
    // own cancel the line is left alone: what follows is the remote's text.
    if (end == TransferEnd::UserAbort) {
        (void)endAbandonedTransfer(
            {m_parts.engine.machine, m_parts.rx, m_parts.tx, m_parts.session.lines});
    }
}

// Does nothing without a carrier. The pause comes between pictures, not before the first, so
// entering takes 2 * 200 ms and leaving 200 ms; the pointer is hidden only while a picture is
// drawn.
void TransferWindow::showLineAnimation(bool entering) {
    auto& p = m_parts.session;
    auto& tk = p.toolkit;
    if (!p.lines.carrier())
        return;
    const std::array<ui::PictureId, 3> enter{ui::PictureId::MascotTransfer1,
                                             ui::PictureId::MascotTransfer2,
                                             ui::PictureId::MascotTransfer3};
    const std::array<ui::PictureId, 2> leave{ui::PictureId::MascotTransfer2,
                                             ui::PictureId::MascotOnPhone};
    const auto pictures = entering ? std::span<const ui::PictureId>(enter) : leave;
    for (size_t i = 0; i < pictures.size(); ++i) {
        if (i != 0)
            delay(AnimationPauseUnits);
        ui::PointerHidden hidden(tk.pointer);
        tk.display.drawPicture(0, 1, ui::picture(pictures[i]));
        m_parts.handset.setHold(true);
        m_parts.handset.stepHandsetIndicator(tk.display);
    }
}

// Undoes open and the pointer settings of run, after a transfer as well as after a cancelled
// dialog.
void TransferWindow::closeWindow(bool upload) {
    auto& p = m_parts.session;
    auto& tk = p.toolkit;
    tk.pointer.setRightClickCancels(false);
    tk.boxes.closeButtonPanel();
    tk.pointer.confinePointerToBar();
    {
        ui::PointerHidden hidden(tk.pointer);
        p.menus.closeSecondLineMenu(session::TerminalMenu);
        restoreRegion();
    }
    p.terminal.restartBlink();
    p.terminal.blinkStep();
    // The next upload starts with an empty name. The download name is kept, because startDownload
    // and startExternalDownload use it later.
    if (upload)
        m_uploadFile.fill(0);
}

}  // namespace transfer
