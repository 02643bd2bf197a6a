/*
 * Sends one file: checks the carrier and the file, wakes the receiver, then lets a SendSession
 * offer and stream the data before closing or cancelling the exchange. Problems met before the
 * session starts return early with a result of their own. The file is opened only once the
 * receiver has answered, so the earlier exits have no handle to close.
 */
#include "ZmodemSend.h"

#include <array>

#include "ZmodemCancel.h"
#include "ZmodemSendHandshake.h"
#include "ZmodemSendInfo.h"
#include "ZmodemSendPolicy.h"
#include "ZmodemSendSession.h"
#include "ZmodemWriter.h"

namespace engine {

namespace {

// Starts a receiver on a remote command line; a receiver already running
// takes it for line noise.
constexpr std::array<char, 4> receiverCommand{'r', 'z', '\r', '\0'};

// The directory part of a DOS path, with its separator ("" for none).
std::string_view directoryOf(std::string_view path) {
    // The colon counts as a separator too: C:\DATA\A.TXT gives C:\DATA\, and A:X.TXT gives A:,
    // which keeps the drive.
    const size_t cut = path.find_last_of("\\/:");
    return cut == std::string_view::npos ? std::string_view{} : path.substr(0, cut + 1);
}

// There is no default case; Failed shares the last return with any value outside the enum.
SendResult resultOf(SendOutcome outcome) {
    switch (outcome) {
        case SendOutcome::Done:
            return SendResult::Sent;
        case SendOutcome::Skipped:
            return SendResult::Skipped;
        case SendOutcome::Cancelled:
            return SendResult::Cancelled;
        case SendOutcome::Failed:
            break;
    }
    return SendResult::Failed;
}

}  // namespace

SendResult ZmodemSend(ZmodemLink& link, EngineReporter& reporter, pc::Dos& dos,
                      const ZmodemSendArgs& args) {
    ZmodemPort& port = link.m_port;
    TransferCounters& counters = reporter.counters();
    counters = TransferCounters{};
    // A send that ends before the file goes out shows the time it took.
    counters.startTicks = port.biosTicks();
    link.m_pendingMessage.clear();
    // Must come before the time estimate and the receive timeout, which are both worked out from
    // the link's speed. 0 keeps that speed.
    if (args.baud != 0) {
        link.m_baud = args.baud;
    }
    if (!port.carrierPresent()) {
        link.setPendingMessage("No Carrier");
        reporter.reportProgress(link.m_pendingMessage, port.biosTicks());
        return SendResult::NoCarrier;
    }
    const pc::DosResult<pc::FindResult> found = dos.findFirst(args.fileName);
    if (!found.ok()) {
        link.setPendingMessage("Unable to find/open file");
        reporter.reportProgress(link.m_pendingMessage, port.biosTicks());
        return SendResult::NotFound;
    }
    // Name, size and stamp come from the search result, so the offer describes the file as the
    // disk has it, not as the caller spelled it.
    counters.fileName = found->name;
    counters.fileSize = found->size;
    counters.estimatedSeconds = sendEstimatedSeconds(found->size, link.m_baud);
    const std::vector<uint8_t> information =
        fileInformation(found->name, found->size, dos.utcSecondsOfStamp(found->stamp));
    link.m_receiveTimeoutTicks = sendReceiveTimeoutTicks(link.m_baud);

    SendAttention(link, receiverCommand);
    link.m_attention.fill('\0');
    StorePosition(link.m_sendHeader, 0);
    // Restarts the clock, leaving the file search and the wake-up command out of the time shown.
    counters.startTicks = port.biosTicks();
    SendHexHeader(link, FrameType::Zrqinit, link.m_sendHeader);
    const std::optional<ReceiverInit> receiver = waitForReceiverInit(link);
    if (!receiver) {
        return SendResult::NoZrinit;
    }

    // The file the search found, in the directory the name was given in.
    std::string path(directoryOf(args.fileName));
    path += found->name;
    const pc::DosResult<pc::FileHandle> handle = dos.open(path, pc::OpenAccess::Read);
    if (!handle.ok()) {
        link.setPendingMessage("Failure to open file");
        SendCancel(link);
        return SendResult::OpenFailed;
    }
    SendSession session(link, reporter, dos, SendFile{*handle, found->size},
                        receiver->bufferLength);
    // Runs the whole transfer, not just the offer. The handle is closed right after it whatever
    // the outcome, as the closing exchange needs only the final position.
    const SendOutcome outcome = session.offer(information);
    (void)dos.close(*handle);

    // A skipped file still gets the normal closing exchange; only failure and cancellation send
    // the cancel sequence.
    if (outcome == SendOutcome::Failed || outcome == SendOutcome::Cancelled) {
        SendCancel(link);
    } else if (args.closingExchange) {
        closeSession(link, session.sendPosition());
    }
    reporter.reportProgress(link.m_pendingMessage, port.biosTicks());
    return resultOf(outcome);
}

}  // namespace engine
