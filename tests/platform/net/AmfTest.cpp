/*
 * Pins the AMF3 and AMF0 codecs down with fixed hex, round trips and malformed input. Tables of
 * cases run through encodeAmf3, decodeAmf3 and their AMF0 counterparts, and a decode result is
 * checked with ok() before its value is read. Fixed bytes catch a mistake that writer and reader
 * share, which a round trip alone would miss. The later tests set AmfLimits to check the bounds on
 * depth, value count and bytes, and the last one converts between AmfValue and the core Value. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/net/Amf.h"
#include "support/TestHex.h"

using namespace veluna;
using test::fromHex;
using test::toHex;

namespace {

using A = AmfValue;

AmfValue record(const std::string& name, int64_t n) {
    return A::array({A::text(name), A::integer(n)});
}

} // namespace

// Each row is checked in both directions. A U29 holds seven bits per byte, with the top bit
// meaning that more follows, but a fourth byte gives all its eight bits. So 128 is 81 00, or 1 *
// 128 + 0, and 2097152 is 80 c0 80 00, or 64 shifted left by 15. The value is signed over 29 bits:
// ff ff ff ff is 2^29 - 1 unsigned and reads as -1.
TEST(AmfThree, IntegersUseU29FormsAndSignExtension) {
    struct Case {
        int64_t value;
        const char* hex;
    } cases[] = {
        {0, "0400"},
        {1, "0401"},
        {127, "047f"},
        {128, "048100"},
        {16383, "04ff7f"},
        {16384, "04818000"},
        {2097151, "04ffff7f"},
        {2097152, "0480c08000"},
        {268435455, "04bfffffff"}, // largest 29-bit signed
        {-1, "04ffffffff"},
        {-268435456, "04c0808000"},        // smallest 29-bit signed
        {268435456, "0541b0000000000000"}, // out of range: a double
        {-268435457, "05c1b0000001000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(toHex(encodeAmf3(A::integer(c.value))), c.hex);
        AmfDecoded d = decodeAmf3(fromHex(c.hex));
        ASSERT_TRUE(d.ok()) << d.error;
        // number() is used for both kinds, so the rows that travel as doubles (marker 05) need no
        // separate check.
        EXPECT_EQ(d.value.number(), static_cast<double>(c.value));
    }
}

TEST(AmfThree, RoundTripsEveryKind) {
    // The list covers both plain and typed objects, an array with an associative part, and
    // repeated strings and classes, which make the writer use its reference tables. The reader
    // must fill its own tables in the same order for these to come back equal.
    const std::vector<AmfValue> values = {
        A::undefined(),
        A::null(),
        A::boolean(true),
        A::boolean(false),
        A::real(3.25),
        A::real(-0.5),
        A::text(""),
        A::text("Lip Gloss"),
        A::text(std::string(300, 'x')), // length needs a two-byte U29
        A::date(1700000000000.0),
        A::byteArray({0, 1, 2, 255}),
        A::xml("<a b=\"1\"/>"),
        A::array({A::integer(1), A::text("a"), A::text("a")}),
        A::array({A::integer(7)}, {{"key", A::text("v")}}),
        A::object({{"x", A::integer(1)}, {"y", A::text("two")}}),
        A::object({{"id", A::integer(5)}, {"name", A::text("n")}}, "veluna.Shade"),
        A::array({A::object({{"a", A::integer(1)}}), A::object({{"a", A::integer(2)}}),
                  A::object({{"id", A::integer(1)}}, "T"),
                  A::object({{"id", A::integer(2)}}, "T")}),
        A::array({record("a", 1), A::array({record("b", -1), A::array()})}),
    };
    for (const auto& v : values) {
        SCOPED_TRACE(v.describe());
        AmfDecoded d = decodeAmf3(encodeAmf3(v));
        ASSERT_TRUE(d.ok()) << d.error;
        EXPECT_EQ(d.value, v) << d.value.describe();
        // The kind is compared on its own, so an integer that came back as a real would fail here
        // even if the two compared equal.
        EXPECT_EQ(d.value.kind(), v.kind());
    }
}

TEST(AmfThree, RepeatedStringsAndTraitsAreSentByReference) {
    // "abc" inline (06 07 616263), then as string reference 0 (06 00); the empty key ends the
    // associative part.
    EXPECT_EQ(toHex(encodeAmf3(A::array({A::text("abc"), A::text("abc")}))), "0905010607616263"
                                                                             "0600");
    // Second object of the same class reuses traits 0 (header 01) and the class name string.
    auto bytes = encodeAmf3(A::array(
        {A::object({{"id", A::integer(1)}}, "T"), A::object({{"id", A::integer(2)}}, "T")}));
    // In the first object, header 13 is binary 10011: the lowest bit means an inline object, the
    // next inline traits, and the bits from the fifth up give one sealed member. Then come the
    // class name "T" (03 54), the member name "id" (05 6964) and the value 1 (04 01). The second
    // object needs just its header and its value, 04 02.
    EXPECT_EQ(toHex(bytes), "090501"
                            "0a1303540569640401"
                            "0a01"
                            "0402");
}

// These are forms the reader must accept and map onto a smaller set of kinds. Vectors and
// ArrayCollection become plain arrays, and a dictionary becomes an array of [key, value] pairs.
// Vector elements are raw 32-bit numbers: fffffffe is -2 in an int vector, while ffffffff in a
// uint vector stays 4294967295. Dates take a slot in the object table too, so in the date case 08
// 02 means object 1, after the outer array.
TEST(AmfThree, DecodesReferencesSealedDynamicAndWrappedValues) {
    struct Case {
        const char* name;
        const char* hex;
        AmfValue expected;
    } cases[] = {
        // Array whose second element is object reference 1 (the first inner array).
        {"object reference",
         "0905010903010401"
         "0902",
         A::array({A::array({A::integer(1)}), A::array({A::integer(1)})})},
        // Typed object with one sealed member "a" and a dynamic member "b".
        {"sealed and dynamic",
         "0a1b03540361"
         "0401"
         "0362"
         "0402"
         "01",
         A::object({{"a", A::integer(1)}, {"b", A::integer(2)}}, "T")},
        // ArrayCollection wrapping an array of one integer.
        {"array collection",
         "0a0743"
         "666c65782e6d6573736167696e672e696f2e4172726179436f6c6c656374696f6e"
         "09030104"
         "05",
         A::array({A::integer(5)})},
        {"vector int", "0d050000000001fffffffe", A::array({A::integer(1), A::integer(-2)})},
        {"vector uint", "0e0300ffffffff", A::array({A::integer(4294967295LL)})},
        {"vector double", "0f03003ff0000000000000", A::array({A::real(1.0)})},
        {"vector object", "100300010401", A::array({A::integer(1)})},
        {"dictionary", "1103000603610402", A::array({A::array({A::text("a"), A::integer(2)})})},
        {"date reference",
         "0905010801"
         "0000000000000000"
         "0802",
         A::array({A::date(0), A::date(0)})},
        {"xml document",
         "0709"
         "3c612f3e",
         A::xml("<a/>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AmfDecoded d = decodeAmf3(fromHex(c.hex));
        ASSERT_TRUE(d.ok()) << d.error;
        EXPECT_EQ(d.value, c.expected) << d.value.describe();
    }
}

// AMF0 has no short integer form: a number is a double, and string lengths take two bytes, or four
// in a long string. Named entries of an ecma array go to the associative part, even though a count
// comes before them. Marker 11 hands the rest of the value to the AMF3 reader, which is why that
// case gives an integer.
TEST(AmfZero, DecodesEveryMarkerAPeerSends) {
    struct Case {
        const char* name;
        const char* hex;
        AmfValue expected;
    } cases[] = {
        {"number", "003ff8000000000000", A::real(1.5)},
        {"boolean", "0101", A::boolean(true)},
        {"string", "0200026869", A::text("hi")},
        {"long string", "0c000000026869", A::text("hi")},
        {"null", "05", A::null()},
        {"undefined", "06", A::undefined()},
        {"unsupported", "0d", A::undefined()},
        {"date",
         "0b"
         "0000000000000000"
         "0000",
         A::date(0)},
        {"xml", "0f000000043c612f3e", A::xml("<a/>")},
        {"object",
         "03"
         "000161"
         "0101"
         "000009",
         A::object({{"a", A::boolean(true)}})},
        {"typed object",
         "10"
         "000154"
         "000161"
         "05"
         "000009",
         A::object({{"a", A::null()}}, "T")},
        {"ecma array",
         "08"
         "00000001"
         "000178"
         "05"
         "000009",
         A::array({}, {{"x", A::null()}})},
        {"strict array",
         "0a"
         "00000002"
         "05"
         "06",
         A::array({A::null(), A::undefined()})},
        // Strict array [ {}, reference 1 ] : the array itself is object 0.
        {"reference",
         "0a"
         "00000002"
         "03000009"
         "070001",
         A::array({A::object(), A::object()})},
        {"switch to AMF3",
         "11"
         "0401",
         A::integer(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AmfDecoded d = decodeAmf0(fromHex(c.hex));
        ASSERT_TRUE(d.ok()) << d.error;
        EXPECT_EQ(d.value, c.expected) << d.value.describe();
        // Null and undefined are separate kinds here, and this check keeps them apart.
        EXPECT_EQ(d.value.kind(), c.expected.kind());
    }
}

// The numbers are reals because AMF0 would not bring an integer back as one. The 70000-character
// text is over the 65535 that a two-byte length can hold, so it needs the long string form. AMF0
// has no byte array type of its own, so that row also checks that the writer finds another way to
// carry one.
TEST(AmfZero, RoundTripsThroughTheWriter) {
    const std::vector<AmfValue> values = {
        A::null(),
        A::undefined(),
        A::boolean(false),
        A::real(2.5),
        A::text("x"),
        A::text(std::string(70000, 'y')),
        A::date(86400000.0),
        A::xml("<r/>"),
        A::array({A::text("a"), A::real(1)}),
        A::object({{"k", A::text("v")}}),
        A::object({{"k", A::real(1)}}, "Cls"),
        A::byteArray({9, 8, 7}),
    };
    for (const auto& v : values) {
        SCOPED_TRACE(v.describe());
        AmfDecoded d = decodeAmf0(encodeAmf0(v));
        ASSERT_TRUE(d.ok()) << d.error;
        EXPECT_EQ(d.value, v) << d.value.describe();
    }
}

TEST(AmfDecoding, HostileInputGivesAnErrorNotACrash) {
    // Each of these is rejected; none may allocate what its counts claim.
    struct Case {
        const char* name;
        // Two examples: in 060f6162 the header 0f is 15, an inline string of length 7, but two
        // bytes remain. In 0903010900 the inner reference points to object 0, the array still
        // being read, which would make a value that contains itself.
        const char* hex;
        // Picks the decoder, since the same byte can be judged by both: marker 12 is listed once
        // for each format.
        bool amf3;
    } cases[] = {
        {"empty input", "", true},
        {"truncated double", "05000000", true},
        {"truncated U29", "0480", true},
        {"string longer than input", "060f6162", true},
        {"huge string length", "06bfffffff", true},
        {"huge dense array count", "09bfffffff01", true},
        {"huge sealed member count", "0abffffff301", true},
        {"huge vector count", "0dbfffffff00", true},
        {"huge dictionary count", "11bfffffff00", true},
        {"string reference out of range", "0602", true},
        {"object reference out of range", "0902", true},
        {"traits reference out of range", "0a05", true},
        {"self reference while reading", "0903010900", true},
        {"unknown externalizable", "0a070541420100", true},
        {"unknown AMF3 marker", "12", true},
        {"array without end of keys", "0903", true},
        {"unknown AMF0 marker", "12", false},
        {"movieclip marker", "04", false},
        {"recordset marker", "0e", false},
        {"AMF0 huge strict array", "0affffffff", false},
        {"AMF0 huge long string", "0cffffffff", false},
        {"AMF0 object without end", "03000161", false},
        {"AMF0 wrong end marker", "0300000a", false},
        {"AMF0 reference out of range", "070000", false},
        {"AMF0 self reference", "0a00000001070000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AmfDecoded d = c.amf3 ? decodeAmf3(fromHex(c.hex)) : decodeAmf0(fromHex(c.hex));
        EXPECT_FALSE(d.ok());
        // The message must be filled in too, because callers and the other tests print it to
        // explain a failure.
        EXPECT_FALSE(d.error.empty());
    }
}

TEST(AmfDecoding, NestingDepthIsBounded) {
    AmfLimits limits;
    // The next two inputs sit on either side of this limit. Each 09 03 01 opens an array with one
    // element, and the final 01 is a null. Seventeen arrays are refused and sixteen pass, so the
    // null inside the deepest array does not count as a level of its own.
    limits.maxDepth = 16;
    std::string deep;
    for (int i = 0; i < 17; ++i)
        deep += "0903"
                "01";
    deep += "01";
    EXPECT_FALSE(decodeAmf3(fromHex(deep), limits).ok());
    std::string shallow;
    for (int i = 0; i < 16; ++i)
        shallow += "0903"
                   "01";
    shallow += "01";
    EXPECT_TRUE(decodeAmf3(fromHex(shallow), limits).ok());
    // A legitimate chain close to the default depth decodes: what the reference tables keep
    // must not be charged again at every level above it.
    std::string chain;
    for (int i = 0; i < 60; ++i)
        chain += "0903"
                 "01";
    chain += "01";
    AmfDecoded ok = decodeAmf3(fromHex(chain));
    EXPECT_TRUE(ok.ok()) << ok.error;
    // The default limit holds against a long run of nested arrays.
    std::string hostile;
    for (int i = 0; i < 100000; ++i) hostile += "090301";
    AmfDecoded d = decodeAmf3(fromHex(hostile));
    EXPECT_FALSE(d.ok());
    // The input also ends before its innermost array is complete. Checking the text makes sure the
    // depth limit stopped the reader, and not the end of the data.
    EXPECT_NE(d.error.find("nesting"), std::string::npos) << d.error;
}

TEST(AmfDecoding, ReferenceExpansionIsBounded) {
    // Element i (object i + 1) is [ref i, ref i]: 2^40 values if references were expanded.
    const int levels = 40;
    char head[8];
    // The outer array's header is (40 << 1) | 1 = 81, or hex 51. More than 63 levels would not fit
    // the one-byte U29 written here.
    std::snprintf(head, sizeof head, "09%02x01", (levels << 1) | 1);
    // Element 0 is an array holding one null. It becomes object 1, since the outer array is object
    // 0.
    std::string hex = std::string(head) + "090301"
                                          "01";
    // Each element doubles the one before: element 1 is two references to object 1 (09 02),
    // element 2 is two references to object 2 (09 04). The whole input is 280 bytes long.
    for (int i = 1; i < levels; ++i) {
        char ref[8];
        std::snprintf(ref, sizeof ref, "09%02x", i << 1);
        hex += "090501" + std::string(ref) + ref;
    }
    AmfDecoded d = decodeAmf3(fromHex(hex));
    EXPECT_FALSE(d.ok());
    // Fully expanded, the arrays are 41 deep, fewer than the 60 that NestingDepthIsBounded accepts
    // by default. So the count of values must be what stops the reader.
    EXPECT_NE(d.error.find("values"), std::string::npos) << d.error;
    // Strings: one 1 MB string referenced many times must hit the byte budget.
    AmfLimits limits;
    // The input itself is little more than 1 MB, well under this budget. Its 60 strings would come
    // to 60 MB if each reference were charged as a copy.
    limits.maxBytes = 8u << 20;
    std::vector<uint8_t> bytes = {0x09};
    const uint32_t count = 60; // fits a one-byte U29
    bytes.push_back(static_cast<uint8_t>((count << 1) | 1));
    bytes.push_back(0x01);
    const uint32_t len = 1u << 20;
    bytes.push_back(0x06);
    // h is 2097153, just past the three-byte maximum of 2097151. The last byte carries eight bits,
    // so the shifts are 22, 15 and 8 rather than multiples of seven, and the bytes come out as 80
    // c0 80 01.
    uint32_t h = (len << 1) | 1; // four-byte U29
    bytes.push_back(static_cast<uint8_t>((h >> 22) | 0x80));
    bytes.push_back(static_cast<uint8_t>(((h >> 15) & 0x7f) | 0x80));
    bytes.push_back(static_cast<uint8_t>(((h >> 8) & 0x7f) | 0x80));
    bytes.push_back(static_cast<uint8_t>(h & 0xff));
    bytes.insert(bytes.end(), len, 'z');
    // Starts at 1 because the inline string is already the first element. Each further one is 06
    // 00, a reference to string 0.
    for (uint32_t i = 1; i < count; ++i) {
        bytes.push_back(0x06);
        bytes.push_back(0x00);
    }
    d = decodeAmf3(bytes, limits);
    EXPECT_FALSE(d.ok());
    EXPECT_NE(d.error.find("bytes"), std::string::npos) << d.error;
}

TEST(AmfValueModel, ConvertsToAndFromTheCoreValue) {
    Value v = A::array({A::text("a"), A::integer(3), A::real(0.5), A::null(),
                        A::object({{"k", A::boolean(true)}}, "T")})
                  .toValue();
    ASSERT_TRUE(v.isList());
    EXPECT_EQ(v[0].toText(), "a");
    EXPECT_TRUE(v[1].isInt());
    EXPECT_EQ(v[1].toInt(), 3);
    EXPECT_TRUE(v[2].isReal());
    EXPECT_TRUE(v[3].isNull());
    EXPECT_TRUE(v[4]["k"].toBool());

    // A list has no place for named entries, so an array with an associative part becomes a dict,
    // and its dense elements get their index as a text key.
    Value mixed = A::array({A::text("x")}, {{"name", A::text("y")}}).toValue();
    ASSERT_TRUE(mixed.isDict());
    EXPECT_EQ(mixed["0"].toText(), "x");
    EXPECT_EQ(mixed["name"].toText(), "y");

    Value src = Value::list({Value("Lipstick"), Value(""), Value(12), Value(1.5), Value(),
                             Value::list({Value("Brand A")}), Value::dict({{"a", Value(true)}})});
    // A default Value goes out as undefined, not null, and a dict as an object without a class
    // name. The comparison at the end shows that converting back restores the source.
    AmfValue amf = AmfValue::fromValue(src);
    ASSERT_EQ(amf.kind(), A::Kind::Array);
    EXPECT_EQ(amf.elements()[2].kind(), A::Kind::Integer);
    EXPECT_EQ(amf.elements()[3].kind(), A::Kind::Real);
    EXPECT_EQ(amf.elements()[4].kind(), A::Kind::Undefined);
    EXPECT_EQ(amf.elements()[6].kind(), A::Kind::Object);
    EXPECT_TRUE(amf.toValue() == src);
}
