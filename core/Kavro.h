#pragma once
// The composition root of the terminal program: one object of each module,
// built in start-up order and handed by reference to the code that uses it;
// start-up, the main loop and shutdown.

#include <optional>
#include <string>
#include <vector>

#include "config/ActiveSettings.h"
#include "config/ConfigRecord.h"
#include "config/Macros.h"
#include "config/SetupDialog.h"
#include "core/CommandHandlers.h"
#include "core/CriticalErrorBox.h"
#include "core/DosShell.h"
#include "core/MainLoop.h"
#include "core/MemoryPlan.h"
#include "core/TerminalBridge.h"
#include "core/XmsDriver.h"
#include "phonebook/Dialer.h"
#include "phonebook/PhoneBook.h"
#include "phonebook/PhoneBookWindow.h"
#include "serial/FlowControl.h"
#include "serial/RxQueue.h"
#include "serial/SerialPort.h"
#include "serial/TxQueue.h"
#include "session/BackWindow.h"
#include "session/ChatMode.h"
#include "session/LineCommands.h"
#include "session/LogDialog.h"
#include "session/LogFile.h"
#include "session/PrintScreen.h"
#include "session/ScrollBack.h"
#include "session/SessionParts.h"
#include "session/TerminalMenu.h"
#include "terminal/Terminal.h"
#include "transfer/ExternalProtocol.h"
#include "transfer/TransferWindow.h"
#include "ui/Boxes.h"
#include "ui/Chooser.h"
#include "ui/Delay.h"
#include "ui/Display.h"
#include "ui/ErrorBox.h"
#include "ui/HandsetIndicator.h"
#include "ui/MainFrame.h"
#include "ui/Menus.h"
#include "ui/Pointer.h"
#include "ui/Sound.h"
#include "ui/TerminalLive.h"
#include "ui/TitleScreen.h"
#include "ui/Toolkit.h"
#include "ui/ToolkitPlatform.h"

namespace pc {
class Machine;
}

namespace core {

class Kavro final : public ui::MenuActions, public ui::FrameParts, public phonebook::WindowHost {
public:
    Kavro(pc::Machine& machine, const std::string& commandTail);
    Kavro(const Kavro&) = delete;
    Kavro& operator=(const Kavro&) = delete;

    // Start-up, the main loop until "Exit", shutdown. The exit code is 0.
    int run();

    // ui::MenuActions
    void openPhoneBook() override;
    void openTerminalMenu() override;
    void openScrollBack() override;
    void openSetupPage(ui::SetupPage page) override {
        if (m_setup) m_setup->openSetupPage(page);
    }
    void runShell() override {
        if (m_shell)
            m_shell->runShell();
    }
    void shutdown() override { m_loop.requestExit(); }

    // ui::FrameParts
    void drawSerialStatus() override { m_bridge.showLineSettings(); }
    bool hostBadgeOn() const override { return m_terminal.badgeShown(); }

    // phonebook::WindowHost
    void repaintTerminal() override { m_terminal.repaintTerminal(); }

    MainLoop& mainLoop() { return m_loop; }
    serial::SerialPort& serialPort() { return m_port; }
    const config::ConfigRecord& configRecord() const { return m_config; }
    // The XMS driver found at start-up (null when none); for the DOS shell.
    const XmsEntry& xmsEntry() const { return m_xms; }

private:
    [[nodiscard]] bool startUp();
    void finishShutdown();
    void memoryFailure();
    // After a child: the blocks could not be had again.
    [[noreturn]] void shellMemoryError();
    void blocksMoved();
    void wireCommands();
    void buildSession();
    [[nodiscard]] bool criticalBoxInstalled() const;
    // The error box for a settings, macro or phone book file not stored.
    void reportSaveFailure(const config::SaveResult& saved);

    pc::Machine& m_machine;
    std::vector<std::string> m_words;
    ui::MachinePlatform m_platform;
    ui::Display m_display;
    ui::HandsetIndicator m_handset;
    ui::Pointer m_pointer;
    ui::Delay m_delay;
    ui::Sound m_sound;
    MemoryPlan m_memory;
    // Without its save block until start-up has taken the program's memory.
    ui::Boxes m_boxes;
    std::optional<ui::ErrorBox> m_errorBox;
    std::optional<CriticalErrorBox> m_criticalBox;
    ui::TerminalLive m_terminalLive;

    serial::FlowControl m_lines;
    serial::RxQueue m_rx;
    serial::TxQueue m_tx;
    serial::SerialPort m_port;

    terminal::Terminal m_terminal;
    TerminalBridge m_bridge;
    ui::Chooser m_chooser;
    ui::Toolkit m_toolkit;
    ui::Menus m_menus;
    ui::MainFrame m_mainFrame;
    ui::TitleScreen m_titleScreen;

    std::string m_configPath;
    std::string m_macroPath;
    config::ConfigRecord m_config;
    config::ActiveSettings m_active;
    config::Macros m_macros;
    std::optional<config::SetupDialog> m_setup;

    pc::CountryInfo m_country;
    std::string m_phoneBookPath;
    phonebook::PhoneBook m_phoneBook;
    std::optional<phonebook::Dialer> m_dialer;
    std::optional<phonebook::PhoneBookWindow> m_phoneBookWindow;

    XmsEntry m_xms;
    std::optional<session::ScrollBack> m_scrollBack;
    std::optional<session::BackWindow> m_backWindow;
    session::LogFile m_log;
    std::optional<session::LogDialog> m_logDialog;
    std::optional<DosShell> m_shell;
    std::optional<transfer::ExternalProtocol> m_external;
    std::optional<transfer::TransferWindow> m_transferWindow;
    std::optional<session::LineCommands> m_lineCommands;
    std::optional<session::TerminalMenuRunner> m_terminalMenu;
    std::optional<session::ChatMode> m_chat;
    session::PrintScreen m_printScreen;

    CommandHandlers m_commands;
    PointerHooks m_pointerHooks;
    MainLoop m_loop;
    pc::InterruptHandler m_savedCtrlC;
};

}  // namespace core
