#pragma once
// The dialer: puts the entry's settings in force, sends its dial string and
// number, reads the modem's result lines and redials on a busy result until
// a connect result or the user's Esc, right click or CANCEL.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "config/ActiveSettings.h"
#include "config/ConfigRecord.h"
#include "phonebook/ModemString.h"
#include "phonebook/PhoneBook.h"
#include "phonebook/ResultLine.h"
#include "serial/FlowControl.h"
#include "serial/RxQueue.h"
#include "serial/SerialPort.h"
#include "serial/TxQueue.h"
#include "ui/Delay.h"
#include "ui/Sound.h"
#include "ui/Toolkit.h"

namespace phonebook {

// The pause after a busy result, three times, each ended early by a key.
inline constexpr uint32_t RedialPauseUnits = 542;
inline constexpr int RedialPauses = 3;

struct DialerParts {
    ui::Toolkit& toolkit;
    ui::Delay& delay;
    ui::Sound& sound;
    serial::RxQueue& rx;
    serial::TxQueue& tx;
    serial::FlowControl& lines;
    serial::SerialPort& port;
    const config::ConfigRecord& config;
    config::ActiveSettings& active;
    ModemStringHost& host;
    PhoneBook& book;
};

enum class DialEnd : uint8_t { Connected, Aborted, GivenUp };

enum class CallKind : uint8_t { PhoneBook, Manual };

class Dialer {
public:
    explicit Dialer(const DialerParts& parts);

    // Dials the working entry; a phone book call that connects stamps slot.
    [[nodiscard]] DialEnd dial(PhoneEntry& working, size_t slot, CallKind kind);

    uint16_t attempts() const { return m_attempts; }

private:
    enum class Step : uint8_t { Attempt, Wait, Connected, Abort, GiveUp };
    enum class Stop : uint8_t { None, Escape, Cancel };

    Step attempt(const PhoneEntry& working);
    Step waitForLine();
    Step afterBusy();
    void connected(PhoneEntry& working, size_t slot, CallKind kind);
    void abort();
    void finish();

    Stop pollStop(bool clicks);
    void sendField(std::span<const uint8_t> field);
    bool drainTx();
    // Ends early on a waiting key (left in the buffer); true when CANCEL
    // was clicked.
    bool keyEndedDelay(uint32_t units);
    void restoreEcho();

    DialerParts m_parts;
    ModemStringContext m_modemString;
    ResultLineReader m_reader;
    uint16_t m_attempts = 0;
    std::optional<uint8_t> m_savedEcho;
};

}  // namespace phonebook
