#pragma once
// The Hayes modem's decisions, free of I/O: bytes and events come in with the
// time they happened, text for the DTE, bytes for the network and actions for
// the socket layer come out. Command mode collects "AT" lines and runs them;
// online mode passes DTE bytes to the network and watches for the guarded
// escape sequence.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/modem/ModemSettings.h"
#include "pc/modem/ResultCode.h"

namespace pc::modem {

enum class ModemMode : uint8_t {
    Command,        // no call; AT commands
    Dialling,       // waiting for the outgoing connection
    Answering,      // ATA given, waiting for a caller
    Online,         // call up, data mode
    OnlineCommand,  // call kept, AT commands (after +++ or &D1)
};

enum class ActionKind : uint8_t {
    Dial,          // start an outgoing call to dialString
    AbortDial,     // give up the outgoing call in progress
    Answer,        // take the ringing incoming call as the call
    HangUp,        // end the call, or refuse the ringing incoming call
};

struct ModemAction {
    ActionKind kind;
    std::string dialString;  // Dial only: the text after D/DT/DP
};

enum class DialOutcome : uint8_t {
    Connected,
    Refused,     // connection refused: the line is busy
    NoCarrier,   // unknown host, unreachable, timed out
    NoDialtone,  // no network to dial out on
};

struct ModemOutput {
    std::vector<uint8_t> toDte;
    std::vector<uint8_t> toNetwork;
    std::vector<ModemAction> actions;
};

struct ModemTiming {
    int64_t ringIntervalMs = 6000;  // the classic 2 s ring, 4 s pause
};

class ModemMachine {
public:
    // canListen: whether answering has a TCP port to listen on.
    ModemMachine(bool canListen, ModemTiming timing);

    void fromDte(std::span<const uint8_t> bytes, int64_t nowMs, ModemOutput& out);
    void tick(int64_t nowMs, ModemOutput& out);

    void dialFinished(DialOutcome outcome, int64_t nowMs, ModemOutput& out);
    void remoteClosed(ModemOutput& out);
    // A caller has connected to the listening port. True when the machine
    // keeps it (ringing, or answered at once with an Answer action); false
    // means refuse it.
    [[nodiscard]] bool incomingCall(int64_t nowMs, ModemOutput& out);
    void incomingGone(ModemOutput& out);
    // DTR went from on to off on the attached DTE.
    void dtrDropped(int64_t nowMs, ModemOutput& out);
    void setDteRate(uint32_t rateBitsPerSecond) { m_dteRate = rateBitsPerSecond; }

    [[nodiscard]] ModemMode mode() const { return m_mode; }
    [[nodiscard]] bool callUp() const {
        return m_mode == ModemMode::Online || m_mode == ModemMode::OnlineCommand;
    }
    [[nodiscard]] bool ringing() const { return m_ringing; }
    [[nodiscard]] bool dcd() const { return !m_settings.dcdFollowsCarrier || callUp(); }
    [[nodiscard]] bool ri() const { return m_ringing && m_riOn; }
    [[nodiscard]] bool wantsListening() const;
    // The next time tick() has something to do, if any.
    [[nodiscard]] std::optional<int64_t> nextDeadlineMs() const;
    [[nodiscard]] const ModemSettings& settings() const { return m_settings; }

    // Longest command line accepted, "AT" included.
    static constexpr size_t MaxCommandLine = 80;

private:
    enum class LineState : uint8_t { WaitA, WaitT, InLine };

    void commandByte(uint8_t byte, int64_t nowMs, ModemOutput& out);
    void onlineBytes(std::span<const uint8_t> bytes, int64_t nowMs, ModemOutput& out);
    void flushHeldEscape(ModemOutput& out);
    void executeLine(std::string_view line, int64_t nowMs, ModemOutput& out);

    // One command of a line, starting at line[at]; moves at past it.
    enum class CommandOutcome : uint8_t { Continue, Done, Failed };
    CommandOutcome runCommand(std::string_view line, size_t& at, int64_t nowMs, ModemOutput& out);
    CommandOutcome commandDial(std::string_view rest, int64_t nowMs, ModemOutput& out);
    CommandOutcome commandAnswer(int64_t nowMs, ModemOutput& out);
    CommandOutcome commandOnline(int64_t nowMs, ModemOutput& out);
    CommandOutcome commandHangUp(ModemOutput& out);
    CommandOutcome commandReset(ModemOutput& out);
    CommandOutcome commandRegister(std::string_view line, size_t& at, ModemOutput& out);
    CommandOutcome commandAmpersand(std::string_view line, size_t& at);

    void result(ResultCode code, ModemOutput& out) const;
    void info(const std::string& text, ModemOutput& out) const;
    void goOnline(int64_t nowMs, ModemOutput& out);
    void endCall(ResultCode code, ModemOutput& out);
    void ring(int64_t nowMs, ModemOutput& out);
    void answerRinging(int64_t nowMs, ModemOutput& out);
    [[nodiscard]] int64_t guardMs() const;
    [[nodiscard]] int64_t carrierWaitMs() const;

    bool m_canListen;
    ModemTiming m_timing;
    ModemSettings m_settings;
    ModemMode m_mode = ModemMode::Command;
    uint32_t m_dteRate = 2400;
    bool m_offHook = false;  // H1: refuse callers

    LineState m_lineState = LineState::WaitA;
    std::string m_line;
    std::string m_lastLine;
    bool m_lineOverflow = false;
    uint8_t m_selectedRegister = 0;

    int64_t m_deadlineMs = 0;  // Dialling / Answering
    bool m_ringing = false;
    int64_t m_nextRingMs = 0;
    bool m_riOn = false;
    int64_t m_riOffMs = 0;

    int64_t m_lastDteByteMs = 0;
    int m_escapeCount = 0;  // escape characters held back, 0..3
};

}  // namespace pc::modem
