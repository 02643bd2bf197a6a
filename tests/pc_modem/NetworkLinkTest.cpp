// The telnet layer alone, against a libtelnet peer in the same process: what
// a non-binary remote's CR NUL and CR LF become, how our CR goes out, and
// that malformed sequences are dropped without losing the data after them.

#include <gtest/gtest.h>
#include <libtelnet.h>

#include <string>
#include <vector>

#include "pc/modem/NetworkLink.h"

namespace pc::modem {
namespace {

std::string text(const std::vector<uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

// A remote that refuses BINARY (an old NVT host).
class NvtPeer {
public:
    // libtelnet keeps this pointer as the user data of each event, so a peer must stay at its
    // address and must not be copied.
    NvtPeer() { m_telnet = telnet_init(Options, &NvtPeer::onEvent, 0, this); }
    ~NvtPeer() { telnet_free(m_telnet); }
    // Events run inside telnet_recv, so m_reply is complete when it returns. It is cleared first
    // and holds the answers to this call alone, while data keeps growing over all calls.
    std::string feed(const std::vector<uint8_t>& fromLink) {
        m_reply.clear();
        telnet_recv(m_telnet, reinterpret_cast<const char*>(fromLink.data()), fromLink.size());
        return m_reply;
    }
    std::string data;

private:
    // The table holds just its end marker: libtelnet then supports no option and answers WILL with
    // DONT and DO with WONT.
    static constexpr telnet_telopt_t Options[] = {{-1, 0, 0}};
    static void onEvent(telnet_t*, telnet_event_t* event, void* self) {
        auto& peer = *static_cast<NvtPeer*>(self);
        if (event->type == TELNET_EV_SEND) {
            peer.m_reply.append(event->data.buffer, event->data.size);
        } else if (event->type == TELNET_EV_DATA) {
            peer.data.append(event->data.buffer, event->data.size);
        }
    }
    telnet_t* m_telnet;
    std::string m_reply;
};

// A link whose offers the NVT peer has turned down.
std::unique_ptr<NetworkLink> negotiatedWithNvt(NvtPeer& peer) {
    // The offers go to the peer and its refusals come back through fromNetwork, which is how the
    // link learns that neither direction is binary. The two output buffers are dropped, so tests
    // start with empty ones.
    auto link = NetworkLink::create(LinkProtocol::Telnet);
    std::vector<uint8_t> offers;
    link->start(offers);
    const std::string refusals = peer.feed(offers);
    std::vector<uint8_t> toDte;
    std::vector<uint8_t> replies;
    link->fromNetwork(bytesOf(refusals), toDte, replies);
    return link;
}

// The byte strings are std::string because some cases hold a NUL in the middle.
struct NvtCase {
    const char* name;
    std::string wire;
    std::string toDte;
};

class NvtReceiveTest : public ::testing::TestWithParam<NvtCase> {};

// Splits the input at each position, both ends included, so one call may get nothing. For
// CrNulIsCr, cut 2 ends the first call on CR and starts the second with NUL; the link must
// remember the CR to drop that NUL. Parser state lives in the link, so each cut gets a fresh one.
TEST_P(NvtReceiveTest, EveryCutGivesTheSame) {
    const std::string& wire = GetParam().wire;
    for (size_t cut = 0; cut <= wire.size(); ++cut) {
        NvtPeer peer;
        auto link = negotiatedWithNvt(peer);
        ASSERT_FALSE(link->remoteBinary());
        std::vector<uint8_t> toDte;
        std::vector<uint8_t> replies;
        link->fromNetwork(bytesOf(wire.substr(0, cut)), toDte, replies);
        link->fromNetwork(bytesOf(wire.substr(cut)), toDte, replies);
        EXPECT_EQ(text(toDte), GetParam().toDte) << "cut at " << cut;
    }
}

// Strings with a NUL need an explicit length, since a literal converts only up to its first NUL.
// Literals are split where a hex digit follows an escape: "\xf9b" would be read as one number. In
// NegotiationOptionIsNoCommand the bytes FF FB take the next FF as their option, so FA 56 "ok" is
// plain data and not the start of a subnegotiation. The name of a case becomes the test's suffix
// and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Nvt, NvtReceiveTest,
    ::testing::Values(NvtCase{"CrNulIsCr", std::string("a\r\0b", 4), "a\rb"},
                      NvtCase{"CrLfStays", "a\r\nb", "a\r\nb"},
                      NvtCase{"NulElsewhereStays", std::string("a\0b", 3), std::string("a\0b", 3)},
                      NvtCase{"DoubledIac", "x\xff\xffy", "x\xffy"},
                      NvtCase{"LongSubnegotiationDropped",
                              "\xff\xfa\x18" + std::string(5000, 'j') + "\xff\xf0ok", "ok"},
                      NvtCase{"UnknownCommandDropped", "\xff\x01ok", "ok"},
                      NvtCase{"GoAheadAndNopDropped",
                              "a\xff\xf9"
                              "b\xff\xf1"
                              "c",
                              "abc"},
                      NvtCase{"SubnegotiationEndWithoutStart", "\xff\xf0ok", "ok"},
                      // A compression start (IAC SB COMPRESS2 IAC SE) never makes the
                      // link inflate what follows, however it is written.
                      NvtCase{"CompressionStartIgnored", "\xff\xfa\x56\xff\xf0plain", "plain"},
                      NvtCase{"CompressionStartEndingOddly", "\xff\xfa\x56\xff\x01plain", "plain"},
                      NvtCase{"CompressionStartInsideSubnegotiation",
                              "\xff\xfa\x18"
                              "ab\xff\xfa\x56\xff\xf0plain",
                              "plain"},
                      NvtCase{"CompressionBytesAsDataPass", "\xff\xff\xfa\x56ok", "\xff\xfa\x56ok"},
                      NvtCase{"NegotiationOptionIsNoCommand", "\xff\xfb\xff\xfa\x56ok",
                              "\xfa\x56ok"}),
    [](const auto& param) { return std::string(param.param.name); });

// Seven bytes become nine: the CR before b and the one at the end each gain a NUL, while the CR
// before LF stays as it is. The last CR gets its NUL at once, without waiting for a further byte.
TEST(NetworkLinkTest, CrGoesAsCrNulToAnNvtRemote) {
    NvtPeer peer;
    auto link = negotiatedWithNvt(peer);
    ASSERT_FALSE(link->localBinary());
    std::vector<uint8_t> wire;
    link->fromDte(bytesOf("a\rb\r\nc\r"), wire);
    EXPECT_EQ(text(wire), std::string("a\r\0b\r\nc\r\0", 9));
    // The peer was made without flags, so libtelnet hands over CR NUL unchanged and its data
    // equals the wire bytes.
    peer.feed(wire);
    EXPECT_EQ(peer.data, std::string("a\r\0b\r\nc\r\0", 9));
}

TEST(NetworkLinkTest, RawPassesEverything) {
    auto link = NetworkLink::create(LinkProtocol::Raw);
    std::vector<uint8_t> offers;
    link->start(offers);
    EXPECT_TRUE(offers.empty());
    // In telnet these bytes would be an IAC SB, a CR NUL and an unfinished IAC; the raw link must
    // read none of them that way.
    const std::string all = std::string("\xff\xfa\r\0\xff", 5);
    std::vector<uint8_t> toDte;
    std::vector<uint8_t> toNetwork;
    // Replies from this call and the output of fromDte share toNetwork, so the last check also
    // covers that raw input causes no answer.
    link->fromNetwork(bytesOf(all), toDte, toNetwork);
    link->fromDte(bytesOf(all), toNetwork);
    EXPECT_EQ(text(toDte), all);
    EXPECT_EQ(text(toNetwork), all);
}

}  // namespace
}  // namespace pc::modem
