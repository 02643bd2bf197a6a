/*
 * Receives files over a ZMODEM link as a state machine: run() prepares the link, then calls one
 * function per state until the run succeeds or fails. The states share the link's last header, the
 * received position, the retry count and the reporter's counters. Data goes from the subpacket
 * buffer through store() into the file, and the received position moves only after a write
 * succeeds, so ZRPOS and ZACK name bytes the file has taken. An opened file passes through
 * closingFile() before the next offer, and m_fileResult tells that state whether to go on or fail.
 */
#include "ZmodemReceiver.h"

#include <string>

#include "ZmodemCancel.h"
#include "ZmodemReader.h"
#include "ZmodemReceiveSteps.h"
#include "ZmodemWriter.h"

namespace engine {

namespace {

// Counts errors in a row, not errors in the whole file: store() refills it with each subpacket it
// takes.
constexpr int16_t RetriesPerFile = 10;
// ZF0 of ZFILE when the sender asks to resume a part received before.
constexpr uint8_t ConversionResume = 3;

// Header reads return frame types and ZResult codes in one int16_t, so frame types are cast to it
// for comparison.
constexpr int16_t frame(FrameType type) {
    return static_cast<int16_t>(type);
}

}  // namespace

ZmodemReceiver::ZmodemReceiver(ZmodemLink& link, EngineReporter& reporter, pc::Dos& dos,
                               const ReceiveArguments& arguments)
    : m_link(link),
      m_reporter(reporter),
      m_dos(dos),
      m_portHandle(arguments.portHandle),
      m_baud(arguments.baud),
      m_file(dos, arguments.directoryPrefix) {}

bool ZmodemReceiver::run() {
    m_reporter.counters() = {};
    // A reception that ends before any file shows the time it took; each
    // file restarts the count.
    m_reporter.counters().startTicks = m_link.m_port.biosTicks();
    m_link.m_pendingMessage.clear();
    // Leaves before the state loop, so no cancel is sent without a port.
    if (m_portHandle == 0) {
        m_link.setPendingMessage("No seriell port");
        reportProgress();
        return false;
    }
    // 0 keeps the speed the link already has.
    if (m_baud != 0) {
        m_link.m_baud = m_baud;
    }
    m_link.m_receiveTimeoutTicks = DefaultReceiveTimeoutTicks;
    m_link.m_sendCrc32 = false;
    m_headerToSend = FrameType::Zrinit;

    ReceiveState state = ReceiveState::Offering;
    while (state != ReceiveState::Succeeded && state != ReceiveState::Failed) {
        switch (state) {
            case ReceiveState::Offering:
                state = offering();
                break;
            case ReceiveState::OpeningFile:
                state = openingFile();
                break;
            case ReceiveState::RequestingData:
                state = requestingData();
                break;
            case ReceiveState::AwaitingHeader:
                state = awaitingHeader();
                break;
            case ReceiveState::ReceivingData:
                state = receivingData();
                break;
            case ReceiveState::ClosingFile:
                state = closingFile();
                break;
            case ReceiveState::Finishing:
                state = finishing();
                break;
            case ReceiveState::Succeeded:
            case ReceiveState::Failed:
                break;
        }
    }
    // Failures in different states meet here, so the sender is told to stop in one place.
    if (state == ReceiveState::Failed) {
        SendCancel(m_link);
    }
    reportProgress();
    return state == ReceiveState::Succeeded;
}

ReceiveState ZmodemReceiver::offering() {
    const int16_t r = offer();
    if (r == frame(FrameType::Zcompl)) {
        // m_finished means the closing handshake has already run; going to Finishing would run it
        // a second time.
        return m_finished ? ReceiveState::Succeeded : ReceiveState::Finishing;
    }
    if (r != frame(FrameType::Zfile)) {
        return ReceiveState::Failed;
    }
    TransferCounters& counters = m_reporter.counters();
    // From the second file on, the counters still hold the previous file's bytes. They are cleared
    // and the clock restarted before the report below, which would otherwise show the old file's
    // figures.
    if (!m_firstFile) {
        counters.bytesBefore = 0;
        counters.bytesThisRun = 0;
        m_link.setPendingMessage("Wait for File");
    }
    counters.startTicks = m_link.m_port.biosTicks();
    if (!m_firstFile) {
        reportProgress();
    }
    m_firstFile = false;
    return ReceiveState::OpeningFile;
}

ReceiveState ZmodemReceiver::openingFile() {
    m_offered = parseFileInformation(
        std::span<const uint8_t>(m_fileInformation.data(), m_fileInformationLength));
    TransferCounters& counters = m_reporter.counters();
    counters.fileName = m_offered.name;
    counters.fileSize = m_offered.size;
    m_link.setPendingMessage("Receive data");

    std::string message;
    const FileOpenResult opened = m_file.open(m_offered, m_conversion == ConversionResume, message);
    // A text from open() replaces "Receive data" and is what a skipped or failed file reports. A
    // file that is ready sets "Receive data" again further down.
    if (!message.empty()) {
        m_link.setPendingMessage(message.c_str());
    }
    counters.bytesBefore = opened.bytesBefore;
    counters.bytesThisRun = 0;
    switch (opened.opening) {
        case FileOpening::Skip:
            // Makes the next offering answer with ZSKIP in place of ZRINIT. The same value in
            // m_fileResult lets closingFile() go back to Offering instead of failing.
            m_headerToSend = FrameType::Zskip;
            m_fileResult = frame(FrameType::Zskip);
            reportFile();
            return ReceiveState::ClosingFile;
        case FileOpening::Error:
            reportFile();
            return ReceiveState::Failed;
        case FileOpening::Ready:
            break;
    }
    m_retries = RetriesPerFile;
    // Resuming starts behind the part already on disk: with 4096 bytes kept, the first ZRPOS asks
    // for 4096.
    m_receivedPosition = opened.bytesBefore;
    m_askedPosition.reset();
    // About ten line bits carry one byte. At 9600 baud that is 960 bytes a second, so 5904 bytes
    // left give 6 seconds. A baud below 10 gives 0, which the division below checks for.
    const uint32_t bytesPerSecond = m_link.m_baud / 10;
    // The comparison keeps the unsigned subtraction from wrapping when the part on disk is as long
    // as the offer or longer.
    const uint32_t left =
        m_offered.size > opened.bytesBefore ? m_offered.size - opened.bytesBefore : 0;
    counters.estimatedSeconds =
        static_cast<uint16_t>(bytesPerSecond != 0 ? left / bytesPerSecond : 0);
    m_link.setPendingMessage("Receive data");
    reportFile();
    return ReceiveState::RequestingData;
}

ReceiveState ZmodemReceiver::requestingData() {
    sendPosition(FrameType::Zrpos, m_receivedPosition);
    // awaitingHeader() compares this with the received position: while they are equal, a start for
    // the present position is still expected. store() moves the received position on and ends
    // that.
    m_askedPosition = m_receivedPosition;
    return ReceiveState::AwaitingHeader;
}

ReceiveState ZmodemReceiver::awaitingHeader() {
    const int16_t header = ReadHeader(m_link);
    switch (fileStepFor(header, m_link.m_lastPosition == m_receivedPosition)) {
        // The file is already open, so the repeated information subpacket is read only to get it
        // off the line before the next header. m_subpacket serves as scratch space, and no retry
        // is spent.
        case FileStep::DropRepeatedOffer:
            (void)ReadDataSubpacket(m_link, m_subpacket, SubpacketMaxBytes);
            reportProgress();
            return ReceiveState::RequestingData;
        // Leaves the switch for the shared retry at the end; the other cases return by themselves.
        case FileStep::Retry:
            break;
        case FileStep::RetryBadPosition:
            // The retry is spent even when the header is then passed over, so a sender repeating
            // wrong positions cannot keep this state waiting for ever.
            if (!spendRetry()) {
                return failFile();
            }
            // A start behind us answers an earlier ZRPOS; the one for where
            // we are now is already on its way. Asking again would only
            // bring more stale starts, each answered by yet another request,
            // until the sender gives up.
            if (m_link.m_lastPosition < m_receivedPosition &&
                m_askedPosition == m_receivedPosition) {
                // With 5120 received and asked for, a start at 4096 is passed over here. A start
                // at 6144 would leave a gap, so it goes on to a new ZRPOS for 5120.
                return ReceiveState::AwaitingHeader;
            }
            m_link.setPendingMessage("Bad position");
            // The sender may still be streaming; the attention string interrupts it before the new
            // ZRPOS goes out.
            SendAttention(m_link, m_link.m_attention);
            reportProgress();
            return ReceiveState::RequestingData;
        case FileStep::RetryAfterError:
            if (!spendRetry()) {
                return failFile();
            }
            // While the start we asked for is still on its way, a header that
            // fails its check is most likely the replaced stream's data read
            // as a header (a subpacket's end, a '*' before an escaped byte).
            // Asking again would bring yet another start, and more such
            // data, until the retries are gone. A search that met no header
            // at all within the garbage limit still asks again: our request
            // or the sender's start may have been lost.
            if (m_askedPosition == m_receivedPosition && !m_link.m_headerSearchExhausted) {
                return ReceiveState::AwaitingHeader;
            }
            SendAttention(m_link, m_link.m_attention);
            reportProgress();
            return ReceiveState::RequestingData;
        case FileStep::ReceiveData:
            return ReceiveState::ReceivingData;
        case FileStep::EndOfFile:
            // Marks the file as complete for closingFile(), which otherwise ends the whole run.
            m_fileResult = frame(FrameType::Zeof);
            return ReceiveState::ClosingFile;
        case FileStep::KeepReading:
            return ReceiveState::AwaitingHeader;
        case FileStep::Fail:
            return failFile();
    }
    // ZNAK or a timeout.
    if (!spendRetry()) {
        return failFile();
    }
    reportProgress();
    return ReceiveState::RequestingData;
}

ReceiveState ZmodemReceiver::receivingData() {
    reportStreamingProgress();
    const int16_t end = ReadDataSubpacket(m_link, m_subpacket, SubpacketMaxBytes);
    const DataStep step = dataStepFor(end);
    if (stores(step)) {
        if (!store()) {
            m_link.setPendingMessage("Disk write error");
            return failFile();
        }
        // Follows store(), so the ZACK covers the bytes just written: 4096 received plus a
        // subpacket of 1024 acknowledges 5120.
        if (acknowledges(step)) {
            sendPosition(FrameType::Zack, m_receivedPosition);
        }
        // After the two "Next" steps the frame goes on and another subpacket follows without a
        // header. The other storing steps end the frame, so a header is read next.
        return step == DataStep::StoreThenNext || step == DataStep::StoreAckThenNext
                   ? ReceiveState::ReceivingData
                   : ReceiveState::AwaitingHeader;
    }
    switch (step) {
        case DataStep::Fail:
            return failFile();
        case DataStep::RetryTimeout:
        case DataStep::RetryBadCrc: {
            // Nothing was stored, so the received position stands and the next ZRPOS asks for the
            // same bytes again. The text is set before the retry check, so the final failure shows
            // it too, for example "5120 Bad CRC".
            const bool retryLeft = spendRetry();
            const TransferCounters& counters = m_reporter.counters();
            const std::string message =
                std::to_string(counters.bytesBefore + counters.bytesThisRun) +
                (step == DataStep::RetryTimeout ? " Timeout" : " Bad CRC");
            m_link.setPendingMessage(message.c_str());
            if (!retryLeft) {
                return failFile();
            }
            reportProgress();
            return ReceiveState::RequestingData;
        }
        // Asks again from the same position without spending a retry.
        default:
            reportProgress();
            return ReceiveState::RequestingData;
    }
}

// Takes completed, skipped and failed files alike. The file is closed before the result is looked
// at, and a failed close overrules even a good ZEOF. Only ZEOF and ZSKIP lead on to another offer.
ReceiveState ZmodemReceiver::closingFile() {
    const bool written = m_file.close();
    if (!written) {
        // The last of the data could not be written: never a complete file.
        m_link.setPendingMessage("Disk write error");
        return ReceiveState::Failed;
    }
    if (m_fileResult != frame(FrameType::Zeof) && m_fileResult != frame(FrameType::Zskip)) {
        return ReceiveState::Failed;
    }
    return ReceiveState::Offering;
}

ReceiveState ZmodemReceiver::finishing() {
    finishingHandshake();
    m_link.setPendingMessage("Transfer complet");
    return ReceiveState::Succeeded;
}

// Starting from 10, ten calls count down to 0 and return true; the eleventh returns false.
bool ZmodemReceiver::spendRetry() {
    --m_retries;
    return m_retries >= 0;
}

// Takes its length from the link's count of the last subpacket, so it must run before anything
// else is read. A failed write leaves the position unmoved. For a file resumed at 4096, reaching
// 5120 gives 1024 bytes for this run.
bool ZmodemReceiver::store() {
    m_retries = RetriesPerFile;
    const std::span<const uint8_t> data(m_subpacket.data(), m_link.m_receivedCount);
    if (!m_file.write(data)) {
        return false;
    }
    m_receivedPosition += static_cast<uint32_t>(data.size());
    m_reporter.counters().bytesThisRun = m_receivedPosition - m_reporter.counters().bytesBefore;
    return true;
}

// Goes through ClosingFile rather than straight to Failed, so the partial file is closed first.
// The Error result then makes closingFile() return Failed, and run() sends the cancel.
ReceiveState ZmodemReceiver::failFile() {
    reportProgress();
    m_fileResult = ZResult::Error;
    return ReceiveState::ClosingFile;
}

void ZmodemReceiver::reportProgress() {
    m_reporter.reportProgress(m_link.m_pendingMessage, m_link.m_port.biosTicks());
}

void ZmodemReceiver::reportStreamingProgress() {
    m_reporter.reportStreamingProgress(m_link.m_pendingMessage, m_link.m_port.biosTicks());
}

void ZmodemReceiver::reportFile() {
    m_reporter.reportFile(m_link.m_pendingMessage);
}

void ZmodemReceiver::sendPosition(FrameType type, uint32_t position) {
    ZmodemHeader header;
    StorePosition(header, position);
    SendHexHeader(m_link, type, header);
}

}  // namespace engine
