// ASCII upload: the line rule as a table, and whole uploads through a real
// UART to a peer that echoes every byte (cat), paced and unpaced.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/transfer/TransferRig.h"
#include "transfer/AsciiLineRule.h"
#include "transfer/AsciiUpload.h"

namespace {

using namespace std::chrono_literals;
using transfer::AsciiEnd;
using transfer::test::TransferRig;

// Checks the line-end conversion on its own, then the complete upload against a peer on the other
// end of the line. onTheLine runs a file through a fresh rule and keeps only the first count bytes
// of each result, since one input byte may yield none, one or two. In the upload tests the echo
// comes back into the receive queue, where AsciiRig's callback moves it to shown while the upload
// runs; the test collects the rest afterwards. Bytes travel in real time, so the tests poll with
// deadlines before they compare.
std::string onTheLine(const std::string& file) {
    transfer::AsciiLineRule rule;
    std::string out;
    for (const char c : file) {
        const auto o = rule.next(static_cast<uint8_t>(c));
        out.append(o.bytes.begin(), o.bytes.begin() + o.count);
    }
    return out;
}

TEST(AsciiLineRule, LineEndsEmptyLinesAndLineFeeds) {
    struct Case {
        const char* name;
        std::string file;
        std::string line;
    };
    // An empty line goes out as a space and a CR, and a LF straight after a CR yields nothing. So
    // "a\n\r\nb" becomes a, CR for the LF, space and CR for the empty line, nothing for its LF,
    // then b. The start of the file counts as the start of a line, which is why "\r\nx" opens with
    // a space.
    const std::vector<Case> cases = {
        {"CR LF line ends", "ab\r\n\r\ncd\r\n", "ab\r \rcd\r"},
        {"LF-only line ends", "ab\n\ncd\n", "ab\r \rcd\r"},
        {"CR-only line ends", "ab\r\rcd\r", "ab\r \rcd\r"},
        {"a file that begins with an empty line", "\r\nx", " \rx"},
        {"a file that begins with a LF", "\nx", " \rx"},
        {"a LF line end then an empty CR LF line", "a\n\r\nb", "a\r \rb"},
        {"an empty file", "", ""},
        {"no line end at all", "abc", "abc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(onTheLine(c.file), c.line) << c.name;
    }
}

// Ties an upload to a TransferRig, which must outlive it because the upload works on the rig's own
// queues, display and clock. The callbacks capture this, so the object must stay where it was
// built.
struct AsciiRig {
    explicit AsciiRig(TransferRig& r)
        : rig(r),
          upload({rig.platform, *rig.dos, rig.rx, rig.tx, rig.lines, rig.display, rig.clock,
                  rig.signals,
                  [this] {
                      // Takes at most one byte per call and leaves an empty queue alone; whatever
                      // remains is for the test to drain.
                      if (rig.rx.count() != 0)
                          shown += static_cast<char>(rig.rx.get());
                  },
                  [this] { ++terminalShown; }}) {}
    TransferRig& rig;
    std::string shown;
    // Counts calls of the last callback: one for a completed upload, even of an empty file, and
    // none when the upload is refused.
    int terminalShown = 0;
    transfer::AsciiUpload upload;
};

TEST(AsciiUpload, FilesGoOutLineByLineAndTheEchoIsShown) {
    struct Case {
        const char* name;
        std::string file;
        std::string line;
    };
    // Counting from 0, the CRs land at offsets 127 and 128. The 130 file bytes become 130 on the
    // line as well: 127 x's, a CR, then a space and a CR, with the LF dropped.
    std::string boundary(127, 'x');
    boundary += "\r\r\n";  // the CR at byte 128 follows a CR: a space goes first
    const std::vector<Case> cases = {
        {"CR LF", "first\r\n\r\nthird\r\n", "first\r \rthird\r"},
        {"LF only", "first\n\nthird\n", "first\r \rthird\r"},
        {"a CR at byte 128 after a CR", boundary, std::string(127, 'x') + "\r \r"},
        {"an empty file", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig per case starts the received bytes and the alert count from nothing.
        TransferRig rig;
        rig.write("TEXT.TXT", c.file);
        rig.startPeer({"cat"});
        AsciiRig ascii(rig);
        EXPECT_EQ(ascii.upload.asciiUpload("TEXT.TXT"), AsciiEnd::Sent);
        // The last characters are still in the UART and on the cable.
        const auto sentBy = std::chrono::steady_clock::now() + 5s;
        while (rig.peerReceived().size() < c.line.size() &&
               std::chrono::steady_clock::now() < sentBy) {
            std::this_thread::sleep_for(1ms);
        }
        // The loop above stops as soon as enough bytes are there; this pause lets a surplus byte
        // arrive and fail the comparison.
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(rig.peerReceived(), c.line);
        EXPECT_EQ(ascii.terminalShown, 1);
        EXPECT_EQ(rig.signals.alerts, 1);
        // The echo of every line end was taken before the next line went.
        const auto until = std::chrono::steady_clock::now() + 5s;
        // The deadline turns a lost echo into a failed comparison instead of an endless loop.
        while (ascii.shown.size() < c.line.size() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(1ms);
            while (rig.rx.count() != 0) ascii.shown += static_cast<char>(rig.rx.get());
        }
        EXPECT_EQ(ascii.shown, c.line);
    }
}

TEST(AsciiUpload, EscapeStopsAfterAtMost81MoreBytes) {
    TransferRig rig(true, 3);  // paced at 2400 bit/s, so the queue fills
    rig.write("LONG.TXT", std::string(3000, 'y'));
    rig.startPeer({"cat"});
    size_t atEscape = 0;
    // Presses Escape once, when the peer has at least 100 bytes, and notes the count at that
    // moment; a nonzero atEscape keeps later polls from pressing it again.
    rig.platform.escapeWhen = [&] {
        if (atEscape != 0)
            return false;
        const size_t got = rig.peerReceived().size();
        if (got < 100)
            return false;
        atEscape = got;
        return true;
    };
    AsciiRig ascii(rig);
    EXPECT_EQ(ascii.upload.asciiUpload("LONG.TXT"), AsciiEnd::Escaped);
    std::this_thread::sleep_for(100ms);  // the UART's last character
    const size_t total = rig.peerReceived().size();
    // Had Escape never been pressed, atEscape would still be 0 and the difference below would mean
    // nothing.
    ASSERT_GE(atEscape, 100u);
    // The queue's 81 bytes, and the one in the UART's holding register.
    EXPECT_LE(total - atEscape, 81u + 1u);
    EXPECT_LT(total, 3000u);
}

TEST(AsciiUpload, NoCarrierSendsNothingAndAFileThatCannotBeOpenedNeither) {
    TransferRig rig;
    rig.write("TEXT.TXT", "hello\r\n");
    AsciiRig ascii(rig);
    EXPECT_EQ(ascii.upload.asciiUpload("NOSUCH.TXT"), AsciiEnd::NotOpened);
    EXPECT_EQ(rig.signals.badFilenames, 1);
    // The carrier drops only after the first call, so that call fails for its file name alone. The
    // next one names a file that exists, which leaves the carrier as its only reason to stop.
    ASSERT_TRUE(rig.carrier(false));
    EXPECT_EQ(ascii.upload.asciiUpload("TEXT.TXT"), AsciiEnd::NoCarrier);
    EXPECT_EQ(rig.rowText(348, 44, 10), "No Carrier");
    EXPECT_EQ(rig.signals.alerts, 1);
    EXPECT_EQ(ascii.terminalShown, 0);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(rig.peerReceived().empty());
}

}  // namespace
