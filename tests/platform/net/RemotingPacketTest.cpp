/*
 * Checks the binary remoting packets in both directions against fixed byte strings. Hand-built
 * values are encoded and compared as hex, and the same hex is decoded and compared field by field.
 * Failed decoding is reported through the result's ok() and error, so a test asserts ok() before
 * it looks into the packet. The later cases feed packets that differ from what the encoder writes,
 * or that stop too early.
 */
#include <gtest/gtest.h>

#include "platform/net/RemotingPacket.h"
#include "support/TestHex.h"

using namespace veluna;
using test::fromHex;
using test::toHex;

namespace {

using A = AmfValue;

// A classic AMF3 client's call of "S.m" with "abc", "abc", 1 and response URI "/1".
const char* REQUEST_HEX = "0003 0000 0001 0003 532e6d 0002 2f31 00000011"
                          "0a 00000003 11 06 07 616263 11 06 00 11 04 01";
// The reply [["a", 1], ["b", -1]] to it.
const char* REPLY_HEX = "000300000001000b2f312f6f6e526573756c7400046e756c6c000000171109050109050106"
                        "0361040109050106036204ffffffff";

// Serves both as the input to the encoder and as the expected decoded body, so the two directions
// are held to one value.
AmfValue replyValue() {
    return A::array(
        {A::array({A::text("a"), A::integer(1)}), A::array({A::text("b"), A::integer(-1)})});
}

} // namespace

TEST(RemotingPacket, RequestMatchesTheGoldenVector) {
    auto p = RemotingPacket::request("S.m", "/1", {A::text("abc"), A::text("abc"), A::integer(1)});
    // The golden text has spaces for reading, so it goes through fromHex and toHex to lose them.
    // Its length field 0x11 is 17: 5 bytes of array head, 6 for the first "abc", 3 for the
    // reference to it and 3 for the integer.
    EXPECT_EQ(toHex(p.encode()), toHex(fromHex(REQUEST_HEX)));

    auto d = RemotingPacket::decode(fromHex(REQUEST_HEX));
    ASSERT_TRUE(d.ok()) << d.error;
    EXPECT_EQ(d.packet.version, 3);
    ASSERT_EQ(d.packet.messages.size(), 1u);
    EXPECT_EQ(d.packet.messages[0].targetUri, "S.m");
    EXPECT_EQ(d.packet.messages[0].responseUri, "/1");
    EXPECT_EQ(d.packet.messages[0].body, A::array({A::text("abc"), A::text("abc"), A::integer(1)}));
}

TEST(RemotingPacket, ReplyMatchesTheGoldenVector) {
    auto p = RemotingPacket::response("/1", replyValue());
    EXPECT_EQ(toHex(p.encode()), REPLY_HEX);

    auto d = RemotingPacket::decode(fromHex(REPLY_HEX));
    ASSERT_TRUE(d.ok()) << d.error;
    ASSERT_EQ(d.packet.messages.size(), 1u);
    EXPECT_EQ(d.packet.messages[0].targetUri, "/1/onResult");
    EXPECT_EQ(d.packet.messages[0].responseUri, "null");
    EXPECT_EQ(d.packet.messages[0].body, replyValue());
}

// The outcome passed to response() picks the suffix added to the URI, here "/2" plus "/onStatus".
TEST(RemotingPacket, FaultRepliesGoToOnStatus) {
    auto fault = A::object({{"code", A::text("AMFPHP_RUNTIME_ERROR")}});
    auto d = RemotingPacket::decode(
        RemotingPacket::response("/2", fault, RemotingPacket::Outcome::Status).encode());
    ASSERT_TRUE(d.ok()) << d.error;
    EXPECT_EQ(d.packet.messages[0].targetUri, "/2/onStatus");
    EXPECT_EQ(d.packet.messages[0].body, fault);
}

TEST(RemotingPacket, ReadersIgnoreLengthFieldsAndKeepTablesPerBody) {
    // Same request with the message length written as -1, plus a header (AMF0 number) whose
    // length is wrong, and a second message whose string reference 0 is its own "xy".
    auto bytes = fromHex("0003 0001 0004 61757468 01 ffffffff 00 3ff0000000000000"
                         "0002"
                         "0003 532e6d 0002 2f31 ffffffff 0a 00000002 11 06 07 616263 11 06 00"
                         "0003 532e6e 0002 2f32 00000000 0a 00000002 11 06 05 7879 11 06 00");
    // Lengths of -1 and 0 both have to be ignored, so the reader finds the end of a value by
    // parsing it. String heads hold the length shifted left with the low bit set: 07 is three new
    // bytes, 05 is two, and 00 is reference 0.
    auto d = RemotingPacket::decode(bytes);
    ASSERT_TRUE(d.ok()) << d.error;
    ASSERT_EQ(d.packet.headers.size(), 1u);
    EXPECT_EQ(d.packet.headers[0].name, "auth");
    EXPECT_TRUE(d.packet.headers[0].mustUnderstand);
    EXPECT_EQ(d.packet.headers[0].value, A::real(1.0));
    ASSERT_EQ(d.packet.messages.size(), 2u);
    EXPECT_EQ(d.packet.messages[0].body, A::array({A::text("abc"), A::text("abc")}));
    EXPECT_EQ(d.packet.messages[1].body, A::array({A::text("xy"), A::text("xy")}));

    // A reference into the previous body's table is out of range in this one.
    auto crossing = fromHex("0003 0000 0002"
                            "0003 532e6d 0002 2f31 00000000 0a 00000001 11 06 07 616263"
                            "0003 532e6e 0002 2f32 00000000 0a 00000001 11 06 00");
    EXPECT_FALSE(RemotingPacket::decode(crossing).ok());
}

TEST(RemotingPacket, MalformedPacketsGiveErrors) {
    const char* cases[] = {
        "",
        "00",
        "0003",
        "0003 0000",
        "0003 0001 0004 6175",                           // header name cut
        "0003 0000 0001 0003 532e",                      // target cut
        "0003 0000 0001 0003 532e6d 0002 2f31",          // length missing
        "0003 0000 0001 0003 532e6d 0002 2f31 00000000", // body missing
        "0003 0000 0001 0003 532e6d 0002 2f31 00000000 0a ffffffff",
        "0003 0000 ffff", // more messages than allowed
        "0003 ffff",      // more headers than allowed
    };
    // Each input ends early or claims a count its bytes cannot back, such as ffffffff array items
    // with none following. A failed decode must also leave no messages behind.
    for (const char* hex : cases) {
        SCOPED_TRACE(hex);
        auto d = RemotingPacket::decode(fromHex(hex));
        EXPECT_FALSE(d.ok());
        EXPECT_TRUE(d.packet.messages.empty());
    }
}
