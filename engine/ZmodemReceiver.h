#pragma once
// One run of the ZMODEM receiver as states and transitions:
//
//   Offering --ZFILE--> OpeningFile --ready--> RequestingData <-> AwaitingHeader
//      ^  \--ZFIN--> Finishing --> Succeeded       |  skip             |  ZDATA   ^
//      |                                           v                   v          |
//      +------------ ZEOF / skip --------------- ClosingFile <-- ReceivingData ---+
//                                                   |  failure
//                                                   v
//                                                 Failed
//
// Offering sends ZRINIT (ZSKIP once after a skipped file) and answers what
// the sender sends until it offers a file or finishes; RequestingData sends
// ZRPOS with the received position; ReceivingData takes the subpackets of
// one ZDATA frame. What each header or subpacket end leads to is decided by
// ZmodemReceiveSteps.

#include <array>
#include <cstdint>
#include <optional>

#include "EngineReports.h"
#include "ZmodemBytes.h"
#include "ZmodemFileInfo.h"
#include "ZmodemLink.h"
#include "ZmodemReceive.h"
#include "ZmodemReceiveFile.h"
#include "pc/Dos.h"

namespace engine {

enum class ReceiveState : uint8_t {
    Offering,
    OpeningFile,
    RequestingData,
    AwaitingHeader,
    ReceivingData,
    ClosingFile,
    Finishing,
    Succeeded,
    Failed,
};

class ZmodemReceiver {
public:
    ZmodemReceiver(ZmodemLink& link, EngineReporter& reporter, pc::Dos& dos,
                   const ReceiveArguments& arguments);

    [[nodiscard]] bool run();

private:
    // One function per state; each returns the next state.
    ReceiveState offering();
    ReceiveState openingFile();
    ReceiveState requestingData();
    ReceiveState awaitingHeader();
    ReceiveState receivingData();
    ReceiveState closingFile();
    ReceiveState finishing();

    // The offering exchange: ZFILE, ZCOMPL, or ZCAN, RCDO, ERROR.
    int16_t offer();
    int16_t takeCommand();
    void sendReceiverInit();
    void finishingHandshake();

    // An error on this file: false when no retry is left.
    bool spendRetry();
    bool store();
    ReceiveState failFile();
    void reportProgress();
    // Before each subpacket: at most one report a tick.
    void reportStreamingProgress();
    void reportFile();
    void sendPosition(FrameType type, uint32_t position);

    ZmodemLink& m_link;
    EngineReporter& m_reporter;
    pc::Dos& m_dos;
    uint16_t m_portHandle;
    uint32_t m_baud;
    ZmodemReceiveFile m_file;

    FrameType m_headerToSend = FrameType::Zrinit;
    uint8_t m_conversion = 0;  // ZF0 of the last ZFILE
    bool m_firstFile = true;
    bool m_finished = false;  // the finishing handshake is done
    int16_t m_fileResult = 0;
    OfferedFile m_offered;
    uint32_t m_receivedPosition = 0;
    // The position the last ZRPOS asked for: the sender answers each one
    // with a fresh start there, however far the data has moved on since.
    std::optional<uint32_t> m_askedPosition;
    int16_t m_retries = 0;
    std::array<uint8_t, SubpacketMaxBytes> m_fileInformation{};
    size_t m_fileInformationLength = 0;
    std::array<uint8_t, SubpacketMaxBytes> m_subpacket{};
};

}  // namespace engine
