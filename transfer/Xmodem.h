#pragma once
// X-Modem (128-byte blocks, checksum or CRC-16) and its 1024-byte variant
// offered as "Y-Modem", in both directions, over the program's own queues.
// The window has changed to the transfer directory; each operation gets the
// file name and returns when the transfer has ended, whatever the outcome.
// The decisions are the XmodemReceiver and XmodemSender machines; this is
// their I/O: the queues (blocks in place at index 0), the file, the keys,
// the carrier and the status panel.

#include <optional>
#include <string_view>

#include "transfer/TransferParts.h"
#include "transfer/XmodemReceiver.h"
#include "transfer/XmodemSender.h"

namespace transfer {

class Xmodem {
public:
    explicit Xmodem(const TransferParts& parts) : m_parts(parts) {}

    // Each returns how the transfer ended, or nothing when the file could
    // not be created or opened.
    std::optional<TransferEnd> xmodemReceive(std::string_view fileName) {
        return receive(ReceiveKind::Short, fileName);
    }
    std::optional<TransferEnd> ymodemReceive(std::string_view fileName) {
        return receive(ReceiveKind::Long, fileName);
    }
    std::optional<TransferEnd> xmodemSend(std::string_view fileName) {
        return send(ShortBlockSize, fileName);
    }
    std::optional<TransferEnd> ymodemSend(std::string_view fileName) {
        return send(LongBlockSize, fileName);
    }

private:
    std::optional<TransferEnd> receive(ReceiveKind kind, std::string_view fileName);
    std::optional<TransferEnd> send(uint16_t blockSize, std::string_view fileName);

    void applyReceive(const ReceiveOutput& out, pc::FileHandle file, const XmodemReceiver& machine);
    void applySend(const SendOutput& out, pc::FileHandle file, XmodemSender& machine);
    // Reads and builds the next block; false when the file failed.
    bool loadBlock(pc::FileHandle file, XmodemSender& machine);
    void showProgress(uint32_t bytes, bool withTotal);
    void showRetry(RetryReason reason, uint32_t bytes);
    // Shows the result, sounds the signal where the end asks for it.
    void end(Finish finish);
    // A file error: the queues emptied, one CAN when asked, "Transfer Error".
    void fail(bool cancel);
    bool openFailed();

    // One polling pass: services the host and notes an Escape; true when
    // an idle tick is due.
    bool pass(bool busy);
    Senses senses();
    [[nodiscard]] int64_t nowMs() const;
    std::span<const uint8_t> queued() const;

    TransferParts m_parts;
    int64_t m_nextTickMs = 0;
    bool m_escapeSeen = false;
    std::optional<TransferEnd> m_end;
    uint32_t m_fileSize = 0;
    size_t m_blockLength = 0;
};

}  // namespace transfer
