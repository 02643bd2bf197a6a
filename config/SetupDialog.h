#pragma once
// The setup dialog: the Communication, Strings, F-Keys, General and Protocol
// pages. Each page edits working copies and writes them back only when it is
// saved (Enter in its last field or OK); Esc in its first field, a right
// click or CANCEL leave the record, the macros and the files untouched.
// While a page is open the remote side is held by flow control.

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "config/ActiveSettings.h"
#include "config/CommBlock.h"
#include "config/ConfigRecord.h"
#include "config/Macros.h"
#include "ui/Dialog.h"
#include "ui/LineEditor.h"
#include "ui/Menus.h"
#include "ui/Pictures.h"
#include "ui/TerminalLive.h"
#include "ui/Toolkit.h"

namespace pc {
class Dos;
}
namespace serial {
class FlowControl;
class SerialPort;
}  // namespace serial

namespace config {

// What the pages need from the rest of the program.
struct SetupHooks {
    // Redraws the terminal area from its buffer.
    std::function<void()> repaintTerminal;
    // Rebuilds the autostart patterns from the record's Autostart Strings.
    std::function<void()> buildMatchStrings;
    // Shows that a save did not reach the disk.
    SaveFailed saveFailed;
};

struct SetupParts {
    ui::Toolkit& toolkit;
    ui::Menus& menus;
    pc::Dos& dos;
    ConfigRecord& record;
    ActiveSettings& active;
    Macros& macros;
    serial::FlowControl& lines;
    serial::SerialPort& port;
    std::string configPath;  // KAVRO.INI
    std::string macroPath;   // KAVRO.KEY
    SetupHooks hooks;
};

// One text field of a page worked through field by field.
struct PageField {
    int row;
    int column;
    ui::FieldKind kind;
    std::span<uint8_t> text;
    uint16_t hotspotBottom;          // its click rectangle: row..hotspotBottom
    bool placeholderHelp = false;    // the help box shows while it is edited
};

class SetupDialog {
public:
    explicit SetupDialog(const SetupParts& parts);

    void openSetupPage(ui::SetupPage page);
    void openCommunicationPage();
    void openStringsPage();
    void openFKeysPage();
    void openGeneralPage();
    void openProtocolPage();

    // The Communication page's "Save": ON from program start.
    bool saveToDisk() const { return m_saveToDisk; }

private:
    // Opening: hold the remote, stop the terminal (unless the page runs no
    // chooser), clear the work area, frame and title picture.
    void beginPage(bool stopTerminal, ui::PictureId title);
    void leavePage();
    void writeConfig();
    [[nodiscard]] ui::StepOutcome editText(ui::FieldKind kind, int row, int column, std::span<uint8_t> field);
    void drawField(int row, int column, std::span<const uint8_t> field, bool caps = true);
    // Draws the fields, shows the OK/CANCEL panel and runs them in order;
    // Finished when the last one was accepted or OK clicked.
    [[nodiscard]] ui::DialogEnd runFields(std::span<const PageField> fields);
    // The five page names of the Setup menu at row 460.
    void drawSetupMenuWords();

    SetupParts m_parts;
    ui::LineEditor m_editor;
    CommBlock m_block;
    // The terminal stands still while a page that runs choosers is open.
    std::optional<ui::TerminalLiveScope> m_terminalStopped;
    bool m_saveToDisk = true;
};

}  // namespace config
