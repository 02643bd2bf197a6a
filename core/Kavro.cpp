/*
 * Builds the whole program and ties its parts together. The constructor links the objects that
 * live throughout and fills the command table; startUp() then takes memory, vectors and screen,
 * loads the files and creates the windows that depend on them. Keys and menu choices reach those
 * windows through the command handlers while the main loop runs. finishShutdown() gives back what
 * start-up took, and is used by the normal end, by a system request to end and by a failed return
 * from the DOS shell.
 */
#include "core/Kavro.h"

#include "config/ProgramFiles.h"
#include "core/CommandLine.h"
#include "core/XmsDriver.h"
#include "pc/Machine.h"
#include "ui/Font.h"

namespace core {
namespace {

constexpr uint8_t CtrlCVector = 0x23;
constexpr uint8_t CriticalErrorVector = 0x24;
constexpr size_t ModemInitLength = 40;
constexpr uint16_t ZmodemChoice = 3;  // Z-Modem in the download window's list

}  // namespace

// The bridge is needed by the chooser, and the loop needs the terminal, so the loop comes last in
// the list and is attached to the bridge in the body, together with the sound and the log.
Kavro::Kavro(pc::Machine& machine, const std::string& commandTail)
    : m_machine(machine),
      m_words(splitCommandTail(commandTail)),
      m_platform(machine),
      m_display(machine.vga()),
      m_pointer(m_platform),
      m_delay(m_platform),
      m_sound(m_platform, m_delay),
      m_boxes(m_display, m_pointer, {}),
      m_lines(machine.ports()),
      m_rx(m_lines, machine.cpu()),
      m_tx(m_lines),
      m_port(machine.cpu(), machine.ports(), m_lines, m_rx, m_tx),
      m_terminal(m_display, machine.clock(), m_handset),
      m_bridge(m_terminal, m_platform, m_terminalLive, m_tx, m_port),
      m_chooser(m_platform, m_display, m_pointer, m_terminalLive, m_bridge),
      m_toolkit{m_platform, m_display, m_pointer, m_chooser, m_boxes, m_terminalLive},
      m_menus(m_display, m_pointer, m_chooser, *this),
      m_mainFrame(m_display, m_pointer, m_handset, *this),
      m_titleScreen(m_platform, m_display, m_delay),
      m_phoneBook(machine.dos()),
      m_log(machine.dos(), m_display, m_handset, [this] { return criticalBoxInstalled(); }),
      m_printScreen(m_terminal.screen(),
                    [&machine](uint8_t c) { (void)machine.printCharacter(c); }),
      m_loop({m_platform, m_rx, m_tx, m_lines, m_port, m_active, m_terminal, m_terminalLive,
              m_commands, m_pointerHooks, [&machine] { machine.service(); }}) {
    m_bridge.attach(m_loop);
    m_bridge.attachSound(m_sound);
    m_bridge.attachLog(m_log);
    // The log reports when watching is switched, so the bridge's logging state follows it without
    // asking the log.
    m_log.setWatchChanged([this](bool on) { m_bridge.setLogging(on); });
    m_terminal.setHooks(m_bridge);
    m_port.setLineSettingsDisplay([this] { m_bridge.showLineSettings(); });
    m_pointerHooks.show = [this] { m_pointer.showPointer(); };
    m_pointerHooks.hide = [this] { m_pointer.hidePointer(); };
    wireCommands();
}

// The handlers are set before the windows exist. Those for windows created in startUp() test the
// optional object when the command runs, so a command that comes too early does nothing.
void Kavro::wireCommands() {
    m_commands.set(KeyCommand::PhoneBook, [this](uint8_t) { openPhoneBook(); });
    m_commands.set(KeyCommand::MainMenu, [this](uint8_t) { m_menus.openMainMenu(); });
    m_commands.set(KeyCommand::SetupMenu, [this](uint8_t) { m_menus.openSetupMenu(); });
    m_commands.set(KeyCommand::CommunicationPage, [this](uint8_t) {
        if (m_setup)
            m_setup->openCommunicationPage();
    });
    m_commands.set(KeyCommand::Macro, [this](uint8_t number) {
        // The macro gets two ways out: the transmitter itself, and the loop's sendModemString() as
        // a callback for text meant for the modem.
        config::sendMacro(m_macros, number,
                          {m_tx, m_terminalLive, [this](std::span<const uint8_t> text) {
                               m_loop.sendModemString(text);
                           }});
    });
    m_commands.set(KeyCommand::ScrollBack, [this](uint8_t) { openScrollBack(); });
    m_commands.set(KeyCommand::LogFile, [this](uint8_t) {
        if (m_logDialog)
            m_logDialog->runLogCommand();
    });
    m_commands.set(KeyCommand::TerminalMenu, [this](uint8_t) { openTerminalMenu(); });
    m_commands.set(KeyCommand::HangUp, [this](uint8_t) {
        if (m_lineCommands)
            m_lineCommands->hangUp();
    });
    m_commands.set(KeyCommand::AnswerMode, [this](uint8_t) {
        if (m_lineCommands)
            m_lineCommands->answerMode();
    });
    m_commands.set(KeyCommand::PendingNotice, [this](uint8_t) {
        // A log write that failed meanwhile is reported once, here, where
        // no window is open.
        if (const auto error = m_log.takePendingError(); error && m_errorBox) {
            // The pointer is hidden before the box is drawn. takePendingError() also hands over
            // the error, and without an error box nothing is shown.
            m_pointer.hidePointer();
            m_errorBox->showErrorBox(*error, false);
        }
    });
    m_commands.set(KeyCommand::Upload, [this](uint8_t) {
        if (m_transferWindow)
            m_transferWindow->openUploadWindow();
    });
    m_commands.set(KeyCommand::Download, [this](uint8_t) {
        if (m_transferWindow)
            m_transferWindow->openDownloadWindow();
    });
    m_commands.set(KeyCommand::DosShell, [this](uint8_t) { runShell(); });
    m_commands.set(KeyCommand::ExitMenu, [this](uint8_t) { m_menus.openExitMenu(); });
    m_commands.set(KeyCommand::MenuBarPress, [this](uint8_t) {
        // Only a press the menu bar accepts opens the main menu; for any other press the pointer
        // stays as it is.
        if (m_menus.pressOnMenuBar()) {
            m_pointer.hidePointer();
            m_menus.openMainMenu();
        }
    });
}

// A failed start-up skips finishShutdown(), since the port, the log and the windows were not set
// up yet; memoryFailure() does its own smaller clean-up. The return value is 0 either way.
int Kavro::run() {
    if (!startUp()) {
        memoryFailure();
        return 0;
    }
    // Asked by the system to end (SIGTERM, SIGHUP, SIGINT), the program
    // ends as Exit does, from wherever it is.
    m_machine.setEndHandler([this] { finishShutdown(); });
    m_loop.runMainLoop();
    finishShutdown();
    return 0;
}

// The order carries dependencies: memory before the boxes that save into it, the error handler
// before the first file is read, the record before everything built from its values, and the live
// terminal last. False means that the memory could not be had, the one failure that stops the
// start.
bool Kavro::startUp() {
    pc::Cpu& cpu = m_machine.cpu();
    pc::Dos& dos = m_machine.dos();
    // Ctrl-C never ends the program.
    m_savedCtrlC = cpu.getVector(CtrlCVector);
    cpu.setVector(CtrlCVector, [](pc::Registers&) {});
    // At this point only the Ctrl-C vector has been changed, and that is all memoryFailure() has
    // to put back among the vectors.
    if (!m_memory.take(dos)) {
        return false;
    }
    // The scroll-back works directly in the DOS block taken above, so it has to be told whenever
    // that block moves; blocksMoved() does this.
    m_scrollBack.emplace(dos.blockMemory(m_memory.scrollBackSegment()));
    m_bridge.attachScrollBack(*m_scrollBack);
    m_boxes.setSaveBlock(dos.blockMemory(m_memory.boxSaveSegment()));
    m_errorBox.emplace(m_platform, m_display, m_pointer, m_boxes);
    // From here a disk error asks the user, in a box, to retry or abort.
    m_criticalBox.emplace(m_toolkit);
    // The handler goes in ahead of the graphics mode, but the configuration, phone book and macros
    // are read after both, when its box can be drawn.
    m_criticalBox->install(cpu);
    m_machine.setVideoMode(pc::VideoMode::Graphics640x480);
    m_printScreen.install(cpu);
    dos.setCtrlBreakChecking(false);
    m_display.setFont(ui::ownFont());
    m_titleScreen.runTitleScreen();
    m_mainFrame.drawMainFrame();
    // The three paths are worked out once here and reused: the setup dialog below saves to the
    // same configuration and macro files that are loaded here.
    m_configPath = config::programFilePath(dos, config::ConfigFileName);
    m_phoneBookPath = config::programFilePath(dos, config::PhoneBookFileName);
    m_macroPath = config::programFilePath(dos, config::MacroFileName);
    m_pointer.initMouse(hidePointerOption(m_words));
    m_pointer.showPointer();
    m_country = dos.country();
    (void)config::loadConfig(dos, m_configPath, m_config);
    m_phoneBook.load(m_phoneBookPath);
    m_phoneBook.setSaveFailed(
        [this](const config::SaveResult& saved) { reportSaveFailure(saved); });
    m_macros.loadMacros(dos, m_macroPath);
    // The active settings start as a copy of the loaded record, so this must follow loadConfig()
    // and precede the port set-up, which reads both.
    m_active.copyFrom(m_config);
    // Also built from the record just loaded. The setup dialog gets the same call as a hook, to
    // rebuild the patterns after the strings are edited.
    m_bridge.buildMatchStrings(m_config);
    m_setup.emplace(config::SetupParts{
        m_toolkit,
        m_menus,
        dos,
        m_config,
        m_active,
        m_macros,
        m_lines,
        m_port,
        m_configPath,
        m_macroPath,
        {[this] { m_terminal.repaintTerminal(); }, [this] { m_bridge.buildMatchStrings(m_config); },
         [this](const config::SaveResult& saved) { reportSaveFailure(saved); }}});
    m_dialer.emplace(phonebook::DialerParts{m_toolkit, m_delay, m_sound, m_rx, m_tx, m_lines,
                                            m_port, m_config, m_active, m_loop, m_phoneBook});
    m_phoneBookWindow.emplace(
        phonebook::WindowParts{m_toolkit, m_phoneBook, *m_dialer, m_config, m_country, *this});
    // The shell's parts hold m_xms by reference, so it may be created before findXmsDriver() fills
    // that in below. The saved Ctrl-C vector is held the same way and was read at the top.
    m_shell.emplace(DosShellParts{m_machine, m_lines, m_memory, m_xms, *m_criticalBox,
                                  m_printScreen, m_display, m_mainFrame, m_pointer, m_handset,
                                  m_terminal, m_savedCtrlC, hidePointerOption(m_words),
                                  [this] { blocksMoved(); }, [this] { shellMemoryError(); }});
    // External protocols run through the shell, so a transfer program gets the same text screen,
    // vectors and freed memory as an interactive visit to DOS.
    m_external.emplace(transfer::ExternalProtocolParts{
        dos, m_config, m_active,
        [this](std::span<const uint8_t> tail) { m_shell->runCommand(tail); }});
    // Needs the error box and the scroll-back, which it dereferences at once; the shell and the
    // external protocols are reached only later, through callbacks.
    buildSession();
    m_xms = findXmsDriver(dos);
    // The port is installed first and its line programmed next, from the same record and active
    // settings; the status display then shows the result.
    m_port.installPort(config::portSetup(m_config, m_active));
    m_port.programLine(config::portSetup(m_config, m_active));
    m_bridge.showLineSettings();
    // From here on the terminal runs behind every wait.
    m_terminalLive.set(true);
    // At most the first 40 bytes of the init field are passed on.
    m_loop.greetModem(m_config.field(config::Field::ModemInit).first(ModemInitLength));
    m_pointer.showPointer();
    return true;
}

// One set of common parts serves the scroll-back, log, transfer, chat, line command and terminal
// menu windows; each adds only what it needs beyond that.
void Kavro::buildSession() {
    const session::SessionParts parts{
        m_toolkit, *m_errorBox, m_menus,  m_machine.dos(),
        m_lines,   m_terminal,  m_config, [this] { return criticalBoxInstalled(); }};
    m_backWindow.emplace(parts, *m_scrollBack);
    m_logDialog.emplace(parts, m_log, m_handset);
    // The callbacks let a transfer window feed the terminal, service the machine and start an
    // external program without knowing the loop or the shell. The last one resets the bridge's
    // autostart matching.
    m_transferWindow.emplace(transfer::TransferWindowParts{
        parts, m_rx, m_tx, m_sound, m_handset, [this] { m_loop.feedOneReceived(); },
        [this] { m_machine.service(); },
        [this](uint8_t selector, std::span<const uint8_t> directory,
               std::span<const uint8_t> file) { m_external->run(selector, directory, file); },
        transfer::EngineParts{m_machine, m_port, m_rx, m_tx, m_lines,
                              config::programFilePath(m_machine.dos(), config::EngineFileName)},
        [this] { m_bridge.resetAutostart(); }});
    // Two handlers: the first starts an external protocol given by its selector, the second the
    // built-in Z-Modem download. Only the first empties the receive buffer.
    m_bridge.attachAutostart(m_rx, {[this](uint8_t selector) {
                                        // What followed the string is the sender's
                                        // start, for the program, not the screen.
                                        m_rx.reset();
                                        m_pointer.hidePointer();
                                        m_transferWindow->startExternalDownload(selector);
                                    },
                                    [this] {
                                        // A sender that starts with the call comes
                                        // before the loop's first quiet pass: the
                                        // status line shows the call online before
                                        // the transfer, not only after it.
                                        m_loop.watchCarrier();
                                        m_pointer.hidePointer();
                                        m_transferWindow->startDownload(ZmodemChoice, true);
                                    }});
    m_chat.emplace(parts, m_rx, m_tx);
    m_lineCommands.emplace(parts, session::LineCommandParts{m_tx, m_rx, m_delay,
                                                            [this](std::span<const uint8_t> text) {
                                                                m_loop.sendModemString(text);
                                                            }});
    // Upload and Download run the same commands as PgUp and PgDn: whatever
    // the transfer windows install there.
    m_terminalMenu.emplace(parts, session::TerminalMenuActions{
                                      [this] { m_lineCommands->hangUp(); },
                                      [this] { m_lineCommands->answerMode(); },
                                      [this] { m_logDialog->runLogCommand(); },
                                      [this] { m_chat->runChat(); },
                                      [this] { (void)m_commands.run(KeyCommand::Upload); },
                                      [this] { (void)m_commands.run(KeyCommand::Download); },
                                  });
}

// Tells whether any handler stands on INT 24h, not whether it is this program's; the vector itself
// is asked, so the answer follows every install and restore.
bool Kavro::criticalBoxInstalled() const {
    return static_cast<bool>(m_machine.cpu().getVector(CriticalErrorVector));
}

void Kavro::openTerminalMenu() {
    if (m_terminalMenu) {
        m_terminalMenu->openTerminalMenu();
    }
}

void Kavro::openScrollBack() {
    if (m_backWindow) {
        m_backWindow->open();
    }
}

// Chooses the box by the kind of failure. A full disk has its own text. If the user chose Abort in
// the critical-error box, DOS reports FailOnInt24 and nothing more is shown; the same error
// without a handler on INT 24h, like every other failure, ends in the bad filename box.
void Kavro::reportSaveFailure(const config::SaveResult& saved) {
    if (saved.failure == config::SaveFailure::DiskFull) {
        m_errorBox->showErrorBox(ui::ErrorCode::DiskFull, false);
        return;
    }
    // A failure the user already answered in a critical-error box of the
    // program's own needs no second box.
    if (saved.error == pc::DosError::FailOnInt24 && criticalBoxInstalled()) {
        return;
    }
    m_errorBox->showErrorBox(ui::ErrorCode::BadFilename, false);
}

void Kavro::openPhoneBook() {
    if (m_phoneBookWindow) {
        m_phoneBookWindow->open();
    }
}

// The end handler is cleared first, so a request to end that arrives during the shutdown does not
// start it again. The phone book and log are closed while the graphics screen and critical-error
// box are still there, so an error in the log's last write can still be answered.
void Kavro::finishShutdown() {
    m_machine.setEndHandler({});
    m_printScreen.restore(m_machine.cpu());
    m_phoneBook.close();
    // What the log holds still in its buffer reaches the file.
    m_log.close();
    m_machine.setVideoMode(pc::VideoMode::Text80x25);
    m_port.removePort();
    m_pointer.resetMouse();
    if (m_criticalBox) {
        // Taken off only after the files are closed. After a failed return from the shell it is
        // already off, and restore() then does nothing.
        m_criticalBox->restore(m_machine.cpu());
    }
    m_machine.cpu().setVector(CtrlCVector, m_savedCtrlC);
}

// The segments are read again from the memory plan, since the shell may have got the blocks back
// at other addresses; the old spans must not be used after that.
void Kavro::blocksMoved() {
    pc::Dos& dos = m_machine.dos();
    m_scrollBack->moveTo(dos.blockMemory(m_memory.scrollBackSegment()));
    m_boxes.setSaveBlock(dos.blockMemory(m_memory.boxSaveSegment()));
}

// The shell has left the screen in text mode and skips its own rebuilding in this case, so the
// graphics mode and frame are set here for the box.
void Kavro::shellMemoryError() {
    m_machine.setVideoMode(pc::VideoMode::Graphics640x480);
    m_mainFrame.drawMainFrame();
    // Fatal: the box save block is gone, so nothing under the box is kept.
    m_errorBox->showErrorBox(ui::ErrorCode::MemoryError, true);
    finishShutdown();
    // Ends the program here, because returning would lead back through the shell into a main loop
    // whose memory blocks no longer exist.
    m_machine.terminate(0);
}

// Runs when startUp() stopped before creating m_errorBox, so a local box is built over the same
// display and pointer.
void Kavro::memoryFailure() {
    m_machine.setVideoMode(pc::VideoMode::Graphics640x480);
    m_mainFrame.drawMainFrame();
    // The box save block was never taken: the box has nothing to put back.
    ui::ErrorBox box(m_platform, m_display, m_pointer, m_boxes);
    box.showErrorBox(ui::ErrorCode::InsufficientMemory, true);
    m_machine.setVideoMode(pc::VideoMode::Text80x25);
    m_pointer.resetMouse();
    // The last step back: the vector startUp() read before its first change.
    m_machine.cpu().setVector(CtrlCVector, m_savedCtrlC);
}

}  // namespace core
