/*
 * Pins down how a metrics report is reduced to a text, hashed with MD5 and verified. Apart from
 * the plain digest test, the tests start from one clear-button report, sign it by passing
 * signatureText through md5Hex, then alter values, signature or secret and check what verify
 * answers. The text holds field names, each followed by the first character of its value.
 */
#include <gtest/gtest.h>

#include "server/MetricsSignature.h"

using namespace veluna::server;

namespace {

const std::string GUID = "3f2a9c1e-0b7d-4e55-9a1c-6d2e8f7b4a10";

// The report the bottom bar's clear button sends on page "Main" with the shipped settings.
MetricsReport clearButtonReport() {
    MetricsReport r;
    const char* values[] = {"Select Bottom Nav Clear",
                            "-1",
                            "1574",
                            "-1",
                            "-1",
                            "-1",
                            "-1",
                            "-1",
                            "",
                            "-1",
                            "-1",
                            "2",
                            "-1",
                            "",
                            "Main",
                            "-1",
                            GUID.c_str()};
    // Values are matched to fields by position alone, so the table needs an entry for each index
    // below COUNT, in field order. An empty string is stored as a present but empty value, not as
    // an absent one.
    for (std::size_t i = 0; i < MetricsReport::COUNT; ++i) {
        r.values[i] = values[i];
    }
    return r;
}

} // namespace

TEST(MetricsSignature, WorkedExampleSignatureText) {
    // "Select Bottom Nav Clear" becomes actionS, 1574 becomes appID1 and -1 leaves just a dash.
    // Indexes 8 and 13 are empty and add neither name nor character, so seventeen values give
    // fifteen pairs.
    EXPECT_EQ(MetricsSignature::signatureText("", clearButtonReport(), false),
              "actionSactionDescriptor-appID1appliedAssetID-appliedAssetIDList-appliedToImageID-"
              "appliedValue-associate-defaultPage-email-impID2ipAddr-pageNameMreferrer-userGuid3");
}

TEST(MetricsSignature, Md5HexIsLowercase) {
    EXPECT_EQ(MetricsSignature::md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(MetricsSignature::md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(MetricsSignature, VerifiesGenuineAndRejectsTamperedReports) {
    MetricsReport genuine = clearButtonReport();
    std::string sig = MetricsSignature::md5Hex(MetricsSignature::signatureText("", genuine, false));
    genuine.apiSig = sig;
    EXPECT_TRUE(MetricsSignature::verify("", genuine));

    MetricsReport upper = genuine;
    for (char& c : *upper.apiSig) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_TRUE(MetricsSignature::verify("", upper)) << "digest letter case";

    struct Case {
        const char* what;
        std::size_t index;
        // An empty optional removes the value; an empty string keeps it present. Index 11 loses
        // impID2 and index 16 loses userGuid3, so both change the text.
        std::optional<std::string> value;
    } tampered[] = {
        {"first letter of the action", 0, "Telect Bottom Nav Clear"},
        {"page", 14, "Landing"},
        {"a value added where there was none", 8, "7"},
        {"a value removed", 11, std::nullopt},
        {"emptied", 16, ""},
    };
    for (const Case& c : tampered) {
        MetricsReport r = genuine;
        r.values[c.index] = c.value;
        EXPECT_FALSE(MetricsSignature::verify("", r)) << c.what;
    }
    // Later characters of a value are not signed, by the format's design.
    MetricsReport later = genuine;
    later.values[14] = "Mxyz";
    EXPECT_TRUE(MetricsSignature::verify("", later));

    EXPECT_FALSE(MetricsSignature::verify("s3cret", genuine)) << "wrong secret";
    MetricsReport noSig = genuine;
    noSig.apiSig.reset();
    EXPECT_FALSE(MetricsSignature::verify("", noSig));
    MetricsReport shortSig = genuine;
    // An MD5 digest has 32 hex digits, so a matching prefix of 31 must not pass.
    shortSig.apiSig = sig.substr(0, 31);
    EXPECT_FALSE(MetricsSignature::verify("", shortSig));
}

TEST(MetricsSignature, SecretBeginsTheText) {
    MetricsReport r = clearButtonReport();
    // The secret is put in front by hand here, which fixes its place independently of
    // signatureText.
    r.apiSig = MetricsSignature::md5Hex("0123456789abcdef" +
                                        MetricsSignature::signatureText("", r, false));
    EXPECT_TRUE(MetricsSignature::verify("0123456789abcdef", r));
    EXPECT_FALSE(MetricsSignature::verify("", r));
}

TEST(MetricsSignature, AbsentValuesWrittenAsNullAreNotSigned) {
    MetricsReport r = clearButtonReport();
    r.values[1].reset(); // what the client signs: nothing for the absent descriptor
    std::string sig = MetricsSignature::md5Hex(MetricsSignature::signatureText("", r, false));
    r.values[1] = "null"; // what arrives on the wire
    r.apiSig = sig;
    EXPECT_TRUE(MetricsSignature::verify("", r));
}

TEST(MetricsSignature, FirstCharacterIsAWholeUtf8Character) {
    MetricsReport r = clearButtonReport();
    r.values[14] = "\xC3\xA9t\xC3\xA9"; // "été"
    std::string text = MetricsSignature::signatureText("", r, false);
    // The first character takes two bytes, C3 A9; cutting after one byte would leave broken UTF-8.
    // The trailing t and é stay out of the text.
    EXPECT_NE(text.find("pageName\xC3\xA9referrer"), std::string::npos);
}
