/*
 * Checks the text of the metrics requests: how values become a query, what each adds to the
 * signature, and what finally goes out as a URL. The fixture gives the client a callback that
 * collects URLs instead of sending them, so a test can compare what track sends with what build
 * returns for the same values. The client is configured while the model's GUID is still empty, and
 * the GUID appears afterwards, so a request has to ask the GUID source again. The last test stands
 * apart and checks the wording of the action table.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "app/metrics/Tracking.h"
#include "app/metrics/TrackingActions.h"
#include "platform/net/Url.h"

using namespace veluna;

namespace {

const char* GUID = "0A1B2C3D-0000-1111-2222-333344445555";
// Ends in "?" while a query starts with "&", so a full URL contains "?&action=".
const char* BASE = "https://metrics.veluna.example/kestrin/?";

// The client as the start-up configures it with the shipped settings.
struct Fixture : ::testing::Test {
    // Declared before the client, as is modelGuid, so both outlive it: its callbacks reach them
    // through this.
    std::vector<std::string> sent;
    std::string modelGuid;
    Tracking tracking{[this](const std::string& url) { sent.push_back(url); }};
    void SetUp() override {
        // The source has to be in place before configure, which already takes a GUID from it.
        tracking.setGuidSource([this] { return modelGuid; });
        tracking.configure("1574", "", "", "", "", BASE, "-1", "", "2");
        modelGuid = GUID;
    }
};

} // namespace

TEST_F(Fixture, ClearButtonReportMatchesTheWorkedExample) {
    tracking.track("Main", "-1", TrackingActions::SELECT_BOTTOM_NAV_CLEAR);
    // A field with a value adds its name and the value's first character, without separators:
    // "Main" gives pageNameM and 1574 gives appID1. The fields run in alphabetical order, and
    // bannerID and machineName are missing because their values are empty.
    const std::string signature =
        std::string("actionSactionDescriptor-appID1appliedAssetID-appliedAssetIDList-"
                    "appliedToImageID-appliedValue-associate-defaultPage-email-impID2ipAddr-"
                    "pageNameMreferrer-userGuid") +
        GUID[0];
    Tracking::Request r = tracking.build("Main", TrackingActions::SELECT_BOTTOM_NAV_CLEAR, "-1",
                                         "-1", "-1", "-1", "-1");
    EXPECT_EQ(r.signatureText, signature);
    EXPECT_EQ(r.signature, Tracking::md5Hex(signature));
    // The query keeps empty fields and holds the values unencoded. The signature comes last, since
    // it is computed from the fields before it.
    EXPECT_EQ(r.query, "&action=Select Bottom Nav Clear&actionDescriptor=-1&appID=1574"
                       "&appliedAssetID=-1&appliedAssetIDList=-1&appliedToImageID=-1"
                       "&appliedValue=-1&associate=-1&bannerID=&defaultPage=-1&email=-1&impID=2"
                       "&ipAddr=-1&machineName=&pageName=Main&referrer=-1&userGuid=" +
                           std::string(GUID) + "&api_sig=" + r.signature);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], r.url);
    // On the wire: the base as configured, then every value percent-encoded.
    EXPECT_EQ(sent[0].rfind(BASE, 0), 0u);
    EXPECT_NE(sent[0].find("&action=Select%20Bottom%20Nav%20Clear&"), std::string::npos);
    // Decoding what follows the base must give back build's query exactly, so percent-encoding is
    // the only difference between the two.
    EXPECT_EQ(Url::decode(sent[0].substr(std::string(BASE).size())), r.query);
}

TEST_F(Fixture, DigestIsLowerCaseMd5) {
    EXPECT_EQ(Tracking::md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Tracking::md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(Fixture, EmptyValuesAddNothingToTheSignature) {
    struct Case {
        const char* page;
        const char* descriptor;
        // The closing "&" makes the match cover the whole value, so a longer value starting with 7
        // would not pass for "7".
        const char* querySnippet;
        bool pageSigned;
        bool descriptorSigned;
    } cases[] = {
        {"", "-1", "&pageName=&", false, true},
        {"Favorites", "", "&actionDescriptor=&", true, false},
        {"Share", "7", "&actionDescriptor=7&", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + "/" + c.descriptor);
        Tracking::Request r = tracking.build(c.page, TrackingActions::CLOSE_SHARE, c.descriptor,
                                             "-1", "-1", "-1", "-1");
        EXPECT_NE(r.query.find(c.querySnippet), std::string::npos) << r.query;
        EXPECT_EQ(r.signatureText.find("pageName") != std::string::npos, c.pageSigned);
        EXPECT_EQ(r.signatureText.find("actionDescriptor") != std::string::npos,
                  c.descriptorSigned);
        if (c.descriptorSigned) {
            EXPECT_NE(r.signatureText.find(std::string("actionDescriptor") + c.descriptor[0]),
                      std::string::npos);
        }
    }
}

TEST_F(Fixture, SecretLeadsTheSignatureAndDefaultPageAndEmailNeverReachTheWire) {
    // Replaces the fixture's settings. The secret enters the signature whole, unlike the field
    // values, which add one character each.
    tracking.configure("1574", "b", "key", "SECRET", "", BASE, "-1", "m", "2");
    tracking.track("Main", "Landing", TrackingActions::APP_LAUNCHED, GUID, "a@b.example");
    ASSERT_EQ(sent.size(), 1u);
    // Decoded before searching, because an encoded "@" would otherwise hide the address from the
    // check below.
    std::string query = Url::decode(sent[0]);
    EXPECT_NE(query.find("&defaultPage=-1&email=-1&"), std::string::npos) << query;
    EXPECT_EQ(query.find("a@b.example"), std::string::npos);
    EXPECT_EQ(query.find("key"), std::string::npos);    // the API key is never sent
    EXPECT_EQ(query.find("SECRET"), std::string::npos); // nor the secret
    Tracking::Request r =
        tracking.build("Main", TrackingActions::APP_LAUNCHED, GUID, "-1", "-1", "-1", "-1");
    EXPECT_EQ(r.signatureText.rfind("SECRETactionA", 0), 0u) << r.signatureText;
    EXPECT_NE(r.signatureText.find("bannerIDb"), std::string::npos);
}

TEST_F(Fixture, GuidComesFromTheModelOnceUsableElseFromTheSetter) {
    struct Case {
        const char* model;
        const char* setter; // nullptr: never set
        const char* wire;
    } cases[] = {
        {GUID, "OTHER", GUID},
        {"", "SET-GUID", "SET-GUID"},
        {"X", "SET-GUID", "SET-GUID"}, // one character is not usable
        {"", nullptr, ""},             // configure took the model's empty GUID
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire);
        Tracking t;
        std::string model;
        t.setGuidSource([&] { return model; });
        t.configure("1574", "", "", "", "", BASE, "-1", "", "2");
        // Changed only after configure, which saw an empty GUID. The order matters for the last
        // case, where that empty value is still what goes out.
        model = c.model;
        if (c.setter) t.userGuid(c.setter);
        Tracking::Request r = t.build("Main", "A", "-1", "-1", "-1", "-1", "-1");
        // Including "&api_sig=" pins the end of the value, so the empty GUID is really tested and
        // not just matched as a prefix.
        EXPECT_NE(r.query.find(std::string("&userGuid=") + c.wire + "&api_sig="), std::string::npos)
            << r.query;
    }
    // Never configured and no GUID given: the value is absent and written "null".
    Tracking bare;
    EXPECT_NE(bare.build("Main", "A", "-1", "-1", "-1", "-1", "-1").query.find("&userGuid=null&"),
              std::string::npos);
}

TEST(TrackingActions, TextsAreTheWordsOfTheirConstants) {
    EXPECT_EQ(TrackingActions::ALL.size(), 74u);
    std::set<std::string> unique(TrackingActions::ALL.begin(), TrackingActions::ALL.end());
    // The set compares texts and not pointers, so an equal count means no two actions share a
    // wording.
    EXPECT_EQ(unique.size(), 74u);
    EXPECT_STREQ(TrackingActions::APPLY_ASSET, "Apply Asset To Image");
    EXPECT_STREQ(TrackingActions::SELECT_BOTTOM_SUBNAV_SCAN, "Select Bottom Subnav Scan");
    for (const char* text : TrackingActions::ALL) {
        SCOPED_TRACE(text);
        // True at the start and after a space, where a capital is due; other characters must be
        // lower case. A digit or hyphen fails either way, being neither.
        bool wordStart = true;
        for (const char* p = text; *p; ++p) {
            if (*p == ' ') {
                EXPECT_FALSE(wordStart); // single spaces, no leading space
                wordStart = true;
                continue;
            }
            // The cast matters because the character functions are undefined for negative char
            // values.
            EXPECT_TRUE(wordStart ? std::isupper(static_cast<unsigned char>(*p))
                                  : std::islower(static_cast<unsigned char>(*p)));
            wordStart = false;
        }
    }
}
