#pragma once
// One file's sending session, from the receiver's first ZRINIT to the end of
// the file. The sender's states:
//
//   offering     ZFILE and its information, until the receiver names a
//                start position (ZRPOS) or skips the file
//   new frame    a ZDATA header at the send position
//   subpacket    file bytes, ending ZCRCG (stream on), ZCRCW (the
//                receiver's buffer is full: wait for it) or ZCRCE (end of
//                file)
//   in step      waiting for the receiver's word after a ZCRCW, after line
//                trouble or when it spoke up unasked: ZACK (go on), ZRPOS
//                (go back, shorter subpackets), ZSKIP, ZRINIT (done)
//   end of file  ZEOF until the receiver confirms with ZRINIT
//
// Every failure ends in Failed (or Cancelled when the receiver cancelled);
// the caller then sends the cancel sequence.

#include <cstdint>
#include <span>

#include "EngineReports.h"
#include "ZmodemLink.h"
#include "pc/Dos.h"

namespace engine {

enum class SendOutcome : uint8_t { Done, Skipped, Cancelled, Failed };

// What getting in step with the receiver gave.
enum class StepAnswer : uint8_t { Ack, Reposition, Skip, Rinit, Cancelled, Failed };

// A file's bytes for the session: the open handle and the size announced.
struct SendFile {
    pc::FileHandle handle = 0;
    uint32_t size = 0;
};

class SendSession {
public:
    SendSession(ZmodemLink& link, EngineReporter& reporter, pc::Dos& dos, SendFile file,
                uint16_t receiverBuffer);

    // ZFILE with the information subpacket, then the data from where the
    // receiver asks.
    [[nodiscard]] SendOutcome offer(std::span<const uint8_t> information);
    [[nodiscard]] uint32_t sendPosition() const { return m_sendPosition; }

private:
    enum class DataState : uint8_t {
        CheckLine,  // before a frame: has the receiver spoken up?
        NewFrame,
        Subpacket,
        InStep,
        EndOfFile,
        Finished,  // the run's outcome is set
    };
    struct DataRun;

    [[nodiscard]] SendOutcome sendData();
    [[nodiscard]] DataState sendSubpacket(DataRun& run);
    [[nodiscard]] DataState afterAnswer(DataRun& run, StepAnswer answer);
    [[nodiscard]] DataState endOfFile(DataRun& run);
    // ZCRC: the CRC-32 of the whole file as the position of the answer.
    [[nodiscard]] bool answerFileCrc();
    [[nodiscard]] bool seekTo(uint32_t position);

    // The receiver's word after a ZCRCW, a ZEOF or line trouble.
    [[nodiscard]] StepAnswer getInStep();
    [[nodiscard]] bool repositioningAllowed(uint32_t position);
    // Before a frame: a waiting byte other than XON/XOFF means the receiver
    // has something to say.
    [[nodiscard]] bool receiverSpoke();
    enum class Backchannel : uint8_t { Quiet, Trouble, CarrierLost };
    // After a subpacket: what the receiver sent meanwhile.
    [[nodiscard]] Backchannel drainBackchannel();

    void reportProgress();
    // After each subpacket: at most one report a tick.
    void reportStreamingProgress();

    ZmodemLink& m_link;
    EngineReporter& m_reporter;
    pc::Dos& m_dos;
    SendFile m_file;
    uint16_t m_receiverBuffer;
    uint32_t m_sendPosition = 0;
    // Guards against a receiver that asks for the same bytes without end.
    uint32_t m_furthestAsked = 0;
    int m_repeatsAsked = 0;
};

}  // namespace engine
