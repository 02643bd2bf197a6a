#pragma once
// The upload and download windows in the right half of the screen: the
// protocol list (external protocols only where named), the directory and
// file fields, the change of drive and directory around the transfer, the
// status panel and the line animations. X-Modem and Y-Modem run here,
// Z-Modem through the engine, the external protocols through the DOS shell.

#include <array>
#include <functional>
#include <vector>

#include "serial/RxQueue.h"
#include "serial/TxQueue.h"
#include "session/SessionParts.h"
#include "transfer/AsciiUpload.h"
#include "transfer/EngineLaunch.h"
#include "transfer/StatusPanel.h"
#include "transfer/TransferClock.h"
#include "transfer/TransferParts.h"
#include "transfer/Xmodem.h"
#include "ui/HandsetIndicator.h"
#include "ui/LineEditor.h"
#include "ui/Sound.h"

namespace transfer {

enum class UploadChoice : uint16_t { Ascii = 1, Xmodem, Ymodem, Zmodem, External1, External2 };
enum class DownloadChoice : uint16_t { Xmodem = 1, Ymodem, Zmodem, External1, External2 };

struct TransferWindowParts {
    session::SessionParts session;
    serial::RxQueue& rx;
    serial::TxQueue& tx;
    ui::Sound& sound;
    ui::HandsetIndicator& handset;
    // One received byte to the terminal (the ASCII upload shows the echo).
    std::function<void()> feedOneReceived;
    std::function<void()> serviceHost = {};
    // runExternalProtocol: the selector (1 to 4) with the Directory field
    // and the file field; the screen is rebuilt when it returns.
    std::function<void(uint8_t selector, std::span<const uint8_t> directory,
                       std::span<const uint8_t> fileName)>
        runExternal = {};
    EngineParts engine;
    // Called as a transfer takes the line and as it gives it back: what the
    // terminal matched in the received text before it is over.
    std::function<void()> transferBoundary = {};
};

// How many protocols a list offers: the built-in ones always, external 1
// when its name does not begin with a blank, external 2 only when neither
// name does.
[[nodiscard]] uint16_t availableChoices(uint16_t builtIn, uint8_t firstOfName1,
                                        uint8_t firstOfName2);

class TransferWindow final : public TransferSignals {
public:
    explicit TransferWindow(const TransferWindowParts& parts);

    void openUploadWindow();
    void openDownloadWindow();
    // The download window's start step for a choice; with `draw` the window
    // is drawn first (the download file field is kept) and closed after.
    void startDownload(uint16_t choice, bool draw);
    // A matched Autostart String: protocol 1 or 2's download in the
    // configuration's download directory, with the download file field.
    void startExternalDownload(uint8_t selector);

    uint16_t uploadChoice() const { return m_uploadChoice; }
    uint16_t downloadChoice() const { return m_downloadChoice; }

    // TransferSignals
    void alert() override;
    void showBadFilename() override;
    void updateOnlineTime() override;
    void delay(uint32_t units) override;

private:
    struct Layout;
    void run(bool upload);
    void open(bool upload, bool clearFile);
    void drawList(bool upload);
    void startStep(bool upload);
    void runProtocol(bool upload, uint16_t choice, std::string_view name);
    void closeWindow(bool upload);
    void saveRegion();
    void restoreRegion();
    void showLineAnimation(bool entering);
    [[nodiscard]] bool enterDirectory();
    std::span<uint8_t> fileField(bool upload) {
        return upload ? std::span<uint8_t>(m_uploadFile) : m_downloadFile;
    }

    TransferWindowParts m_parts;
    ui::LineEditor m_editor;
    StatusPanel m_panel;
    TransferClock m_clock;
    Xmodem m_xmodem;
    AsciiUpload m_ascii;
    uint16_t m_uploadChoice = 1;
    uint16_t m_downloadChoice = 1;
    std::array<uint8_t, 20> m_directory{};
    std::array<uint8_t, 12> m_uploadFile{};
    std::array<uint8_t, 12> m_downloadFile{};
    char m_savedDrive = 'C';
    std::string m_savedDirectory;
    std::vector<uint8_t> m_region;
    bool m_regionSaved = false;
    EngineLaunch m_engine;
};

}  // namespace transfer
