#pragma once
// The dialer: puts the entry's settings in force, sends its dial string and
// number, reads the modem's result lines and redials on a busy result (or
// none in time) until a connect result or the user's Esc, right click or
// CANCEL. The decisions are DialPhases' nextPhase; this is the I/O around it.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "config/ActiveSettings.h"
#include "config/ConfigRecord.h"
#include "phonebook/DialPhases.h"
#include "phonebook/PhoneBook.h"
#include "phonebook/ResultLine.h"
#include "serial/FlowControl.h"
#include "serial/ModemString.h"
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
    serial::ModemStringHost& host;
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
    // Runs one phase until something happens; what happened is the event.
    DialEvent runPhase(DialPhase phase, const PhoneEntry& working);
    DialEvent attempt(const PhoneEntry& working);
    DialEvent takeEcho();
    DialEvent awaitAnswer();
    DialEvent readLine();
    DialEvent pauseBeforeRedial();
    void connected(PhoneEntry& working, size_t slot, CallKind kind);
    void abort();
    void finish();

    // Esc (or a right click), or with clicks a click on CANCEL.
    std::optional<DialEvent> pollStop(bool clicks);
    // The dial string and number as sent, for the Status row.
    static ResultText sentCommand(const PhoneEntry& working);
    bool resultOverdue();
    void sendField(std::span<const uint8_t> field);
    bool drainTx();
    // Ends early on a waiting key (left in the buffer); true when CANCEL
    // was clicked.
    bool keyEndedDelay(uint32_t units);
    void restoreEcho();

    DialerParts m_parts;
    serial::ModemStringContext m_modemString;
    ResultLineReader m_reader;
    uint16_t m_attempts = 0;
    std::optional<uint8_t> m_savedEcho;
    pc::Clock::Duration m_resultDeadline{};
};

}  // namespace phonebook
