#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <stdexcept>

#include "app/model/Model.h"
#include "app/utils/AMFPHP.h"
#include "app/utils/GenerateGUID.h"
#include "app/utils/WebApi.h"
#include "platform/device/Device.h"

#include <openssl/evp.h>

#include <cstdio>

using namespace veluna;

TEST(AMFPHP, SingleInstanceNamesAndGateway) {
    AMFPHP& a = AMFPHP::getInstance();
    EXPECT_EQ(&a, &AMFPHP::getInstance());
    // With the one instance already made by getInstance, constructing another must throw.
    EXPECT_THROW(AMFPHP(), std::logic_error);

    // A method name is KRAMF, then ".KRDataAccess.", then the call's own name. An empty KRAMF
    // leaves the leading dot in place.
    a.KRAMF = "Veluna";
    EXPECT_EQ(a.methodName(AMFPHP::GET_USER_ID), "Veluna.KRDataAccess.GetUserID");
    EXPECT_EQ(a.methodName(AMFPHP::GET_MATCHING_COLORS), "Veluna.KRDataAccess.GetMatchingColors");
    EXPECT_EQ(a.methodName(AMFPHP::GET_COLOR_FROM_ID), "Veluna.KRDataAccess.GetColorFromID");
    a.KRAMF = "";
    EXPECT_EQ(a.methodName(AMFPHP::GET_USER_ID), ".KRDataAccess.GetUserID");

    struct Case {
        const char* environment;
        const char* configured;
        const char* used;
    } cases[] = {
        {"PRODUCTION", "https://www.veluna.example/amfphp/gateway.php",
         "https://www.veluna.example/amfphp/gateway.php"},
        {"DEVELOPMENT", "https://www.veluna.example/amfphp/gateway.php",
         "https://www2.veluna.example/amfphp/gateway.php"},
        {"DEVELOPMENT", "https://www.wwwhost.example/amfphp/gateway.php",
         "https://www2.www2host.example/amfphp/gateway.php"},
        {"DEVELOPMENT", "http://127.0.0.1:8080/amfphp/gateway.php",
         "http://127.0.0.1:8080/amfphp/gateway.php"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured);
        a.setEnvironment(c.environment);
        a.AMFPHPGateway = c.configured;
        EXPECT_EQ(a.gatewayURL(), c.used);
    }
    EventLoop loop(EventLoop::ClockMode::Virtual);
    a.initConnection(loop);
    ASSERT_TRUE(a.connection);
    // The connection takes the address left by the last case of the loop above.
    EXPECT_EQ(a.connection->uri(), "http://127.0.0.1:8080/amfphp/gateway.php");
    EXPECT_EQ(a.connection->objectEncoding(), RemotingConnection::ObjectEncoding::Amf3);
    // The status handler keeps the code of the last status event.
    a.connection->dispatch(RemotingConnection::NET_STATUS,
                           Value::dict({{"code", Value("NetConnection.Call.Failed")}}));
    EXPECT_EQ(a.code, "NetConnection.Call.Failed");
    // The connection was opened on the local loop, so it is dropped here, before that loop goes
    // out of scope. The environment is then put back for the tests that follow.
    a.connection.reset();
    a.setEnvironment("PRODUCTION");
}

TEST(AMFPHP, ArgumentsInTheGatewaysOrder) {
    using A = AmfValue;
    // The app ID goes as text in this call but as an integer in the matching colours call below.
    EXPECT_EQ(AMFPHP::userIDArguments("G", "1574"),
              (std::vector<A>{A::text("G"), A::text("1574")}));
    EXPECT_EQ(AMFPHP::colorFromIDArguments(42), std::vector<A>{A::integer(42)});

    // The fields get values that differ from one another, so two arguments in swapped places would
    // show up in the comparison.
    AMFPHP::MatchingColorsQuery q;
    q.makeupArea = "Lip Gloss";
    q.hue = 12, q.saturation = 34, q.brightness = 56;
    q.brandList = Value::list({Value("A"), Value("B")});
    q.tolerance = 10;
    q.companyText = "A,B";
    q.appID = 1574;
    auto args = AMFPHP::matchingColorsArguments(q);
    // The empty second place and the numbers 15, 1, 5, 5 and 5 come from the code under test;
    // nothing in q was set to them.
    std::vector<A> expected = {A::text("Lip Gloss"),
                               A::text(""),
                               A::integer(12),
                               A::integer(34),
                               A::integer(56),
                               A::integer(15),
                               A::integer(1),
                               A::integer(5),
                               A::integer(5),
                               A::integer(5),
                               A::array({A::text("A"), A::text("B")}),
                               A::integer(10),
                               A::text("A,B"),
                               A::integer(1574)};
    EXPECT_EQ(args, expected);
    // These places have to be sent as integers, so their kind is checked as well as their value.
    // The indexes count from 0.
    for (size_t i : {2, 3, 4, 5, 11, 13}) EXPECT_EQ(args[i].kind(), A::Kind::Integer) << i;
    // An unfiltered request sends the empty text in places 11 and 13.
    AMFPHP::MatchingColorsQuery unfiltered;
    auto plain = AMFPHP::matchingColorsArguments(unfiltered);
    // Index 10 is the eleventh place and index 12 the thirteenth. The brand list becomes an empty
    // text here, not an empty array.
    EXPECT_EQ(plain[10], A::text(""));
    EXPECT_EQ(plain[12], A::text(""));
}

TEST(AMFPHP, MatchingQueryFromTheModel) {
    AMFPHP& a = AMFPHP::getInstance();
    Model model;
    model.setMakeupArea("blush");
    model.searchBy = {"A", "B"};
    model.companyString = "A,B,,";
    model.tolerance = 12;
    model.setHex(0xCC3366);
    // Building the query also changes the model: each call takes one trailing comma off
    // companyString, so calling it again is not without effect.
    auto q = a.matchingColorsQuery(model, 1574, AMFPHP::BrandFilter::Filtered);
    // One trailing comma goes, in the model itself.
    EXPECT_EQ(model.companyString, "A,B,");
    EXPECT_EQ(q.companyText, "A,B,");
    EXPECT_EQ(q.brandList, Value::list({Value("A"), Value("B")}));
    EXPECT_EQ(q.makeupArea, "blush");
    EXPECT_EQ(q.tolerance, 12);
    EXPECT_EQ(q.appID, 1574);
    // For 0xCC3366 the channels are 204, 51 and 102. The hue is (51 - 102) / 153 * 60 = -20, plus
    // 360 = 340; the saturation is 153 / 204 = 75 %, the brightness 204 / 255 = 80 %.
    EXPECT_EQ((std::array<int64_t, 3>{q.hue, q.saturation, q.brightness}),
              (std::array<int64_t, 3>{340, 75, 80}));

    // Black repeats the previous colour; an unfiltered query sends "" in both brand places.
    model.setHex(0);
    // This depends on the query before it, whose 340, 75, 80 is the colour that gets repeated.
    auto black = a.matchingColorsQuery(model, 1574, AMFPHP::BrandFilter::Unfiltered);
    EXPECT_EQ((std::array<int64_t, 3>{black.hue, black.saturation, black.brightness}),
              (std::array<int64_t, 3>{340, 75, 80}));
    EXPECT_EQ(black.brandList, Value(""));
    EXPECT_EQ(black.companyText, "");
    // The comma is taken off even when the query is unfiltered and sends no company text, so
    // "A,B," is now "A,B".
    EXPECT_EQ(model.companyString, "A,B");

    // The hue of 0x804020 is exactly 20 degrees and is sent as 20, not cut to 19.
    model.setHex(0x804020);
    // The channels are 128, 64 and 32, so the hue is 32 / 96 * 60 = 20. The brightness, 128 / 255,
    // is about 50.2 % and is cut to 50.
    auto exact = a.matchingColorsQuery(model, 1574, AMFPHP::BrandFilter::Unfiltered);
    EXPECT_EQ((std::array<int64_t, 3>{exact.hue, exact.saturation, exact.brightness}),
              (std::array<int64_t, 3>{20, 75, 50}));
}

TEST(AMFPHP, ColorFromIDFieldsTreatNullAsAbsent) {
    Value result = Value::list({Value("Rose"), Value("CC3366"), Value("x"), Value("NULL"),
                                Value("https://x/p.jpg"), Value("NULL"), Value("y")});
    EXPECT_EQ(AMFPHP::colorField(result, AMFPHP::COLOR_NAME), "Rose");
    EXPECT_EQ(AMFPHP::colorField(result, AMFPHP::COLOR_HEX), "CC3366");
    EXPECT_EQ(AMFPHP::colorField(result, AMFPHP::COLOR_BUY_URL), "");
    EXPECT_EQ(AMFPHP::colorField(result, AMFPHP::COLOR_IMAGE_URL), "https://x/p.jpg");
    // A "NULL" brand reads exactly as a missing one (the product line field is absent here).
    EXPECT_EQ(AMFPHP::colorField(result, AMFPHP::COLOR_BRAND),
              AMFPHP::colorField(result, AMFPHP::COLOR_PRODUCT_LINE));
    EXPECT_EQ(AMFPHP::colorField(result, AMFPHP::COLOR_BRAND), "");

    // Wrong-typed fields: a list or a dictionary reads as absent, a number as its digits.
    Value typed = Value::list({Value::list({Value("Rose")}), Value(int64_t(123456)),
                               Value::dict({{"a", Value("b")}}), Value(nullptr)});
    EXPECT_EQ(AMFPHP::colorField(typed, AMFPHP::COLOR_NAME), "");
    EXPECT_EQ(AMFPHP::colorField(typed, AMFPHP::COLOR_HEX), "123456");
    EXPECT_EQ(AMFPHP::colorField(typed, 2), "");
}

TEST(AMFPHP, CallWithoutConnectionReportsFailure) {
    EventLoop loop(EventLoop::ClockMode::Virtual);
    AMFPHP& a = AMFPHP::getInstance();
    // An earlier test may have left a connection on the shared instance, so it is removed first.
    a.connection.reset();
    bool failed = false, result = false;
    a.getUserID(
        "G", "1574", [&](const Value&) { result = true; }, [&] { failed = true; });
    // The loop is given some time so that a callback put off until later is still seen. The caller
    // must get the failure and not be left waiting.
    loop.runFor(10);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(result);
}

TEST(WebApi, AddressesPerEnvironmentWithEncodedValues) {
    WebApi prod;
    WebApi dev({}, "DEVELOPMENT");
    EXPECT_EQ(prod.filterBrandsURL("Veluna"),
              "https://www.veluna.example/api/get_filter_brands.php?product=Veluna");
    EXPECT_EQ(dev.filterBrandsURL("Veluna"),
              "https://www2.veluna.example/api/get_filter_brands.php?product=Veluna");
    EXPECT_EQ(prod.featuredScrollerURL("Veluna"),
              "https://www.veluna.example/api/get_featured_scroller.php?product=Veluna");
    // The space becomes %20 and the ampersand %26; a bare ampersand would end the value and start
    // a new parameter.
    EXPECT_EQ(prod.featuredPanelsURL("Veluna", "Summer Reds&x"),
              "https://www.veluna.example/api/get_featured_panels.php?product=Veluna"
              "&featured=Summer%20Reds%26x");
    EXPECT_EQ(prod.emailBodyURL("Veluna"),
              "https://www.veluna.example/api/get_email_body_android.php?product=Veluna");
    EXPECT_EQ(prod.uploadURL(77, WebApi::SCOUT, 1574, "AB-CD"),
              "https://api.veluna.example/services/Rest_VS/index.php?prod"
              "&method=krx.user.uploadImages&userID=77&imageType=user_scout&fileType=jpg"
              "&appID=1574&guid=AB-CD&parentImgID=-1");
    // rfind with start position 0 can only match at the very beginning, so this checks that the
    // address starts with the development host.
    EXPECT_EQ(dev.uploadURL(1, WebApi::SHARE, 2, "G").rfind("https://api2.veluna.example/", 0), 0u);
}

// The settings file in the source tree has to load without an error, so a mistake in it fails
// here.
TEST(WebApi, DeploymentSettingsAreCheckedAndFallBack) {
    auto shipped = WebApi::loadDeployment(std::string(VELUNA_SOURCE_DIR) + "/configs");
    EXPECT_EQ(shipped.error, "");
    EXPECT_EQ(shipped.settings.catalogueURL, "https://www.veluna.example");
    EXPECT_EQ(shipped.settings.catalogueURLDevelopment, "https://www2.veluna.example");
    EXPECT_EQ(shipped.settings.apiURL, "https://api.veluna.example");
    EXPECT_EQ(shipped.settings.apiURLDevelopment, "https://api2.veluna.example");
    EXPECT_EQ(shipped.settings.metricsURL, "https://metrics.veluna.example/kestrin/?");
    EXPECT_EQ(shipped.settings.connectTimeoutMs, 10000);
    EXPECT_EQ(shipped.settings.totalTimeoutMs, 30000);

    // A missing file gives both an error and the default settings, so a caller can report the
    // problem and still carry on.
    auto missing = WebApi::loadDeployment("/nonexistent-dir");
    EXPECT_NE(missing.error, "");
    EXPECT_EQ(missing.settings.catalogueURL, DeploymentSettings{}.catalogueURL);

    struct Case {
        const char* xml;
        bool error;
        const char* catalogue;
        long totalMs;
    } cases[] = {
        {"<config><setting attribute=\"catalogueURL\" value=\"http://127.0.0.1:8080\"/>"
         "<setting attribute=\"totalTimeoutMs\" value=\"5000\"/></config>",
         false, "http://127.0.0.1:8080", 5000},
        {"<config><setting attribute=\"catalogueURL\" value=\"http://www.veluna.example\"/>"
         "</config>",
         true, "https://www.veluna.example", 30000},
        {"<config><setting attribute=\"catalogueURL\" value=\"ftp://x.example\"/>"
         "<setting attribute=\"totalTimeoutMs\" value=\"-3\"/></config>",
         true, "https://www.veluna.example", 30000},
        {"<config><setting attribute=\"totalTimeoutMs\" value=\"12abc\"/></config>", true,
         "https://www.veluna.example", 30000},
        {"<config><setting", true, "https://www.veluna.example", 30000},
        {"<other/>", true, "https://www.veluna.example", 30000},
        {"", true, "https://www.veluna.example", 30000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        auto d = WebApi::parseDeployment(c.xml);
        EXPECT_EQ(!d.error.empty(), c.error) << d.error;
        EXPECT_EQ(d.settings.catalogueURL, c.catalogue);
        EXPECT_EQ(d.settings.totalTimeoutMs, c.totalMs);
    }
    // The message has to mention https, so that whoever edits the settings learns what was
    // expected.
    EXPECT_NE(WebApi::parseDeployment("<config><setting attribute=\"apiURL\" "
                                      "value=\"http://api.veluna.example\"/></config>")
                  .error.find("https"),
              std::string::npos);
}

TEST(WebApi, RepliesAreReadDefensively) {
    auto brands = WebApi::parseBrands(R"({"brands":["A","B",3,"C"]})");
    ASSERT_TRUE(brands) << brands.error();
    EXPECT_EQ(*brands, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(WebApi::parseBrands(R"({"brands":[]})"));
    for (const char* bad : {"", "not json", "[1,2]", R"({"brands":"A"})", R"({"x":[]})", "{"})
        EXPECT_FALSE(WebApi::parseBrands(bad)) << bad;
    EXPECT_EQ(WebApi::parseFeatured(R"({"featured":["Default","Summer"]})")->size(), 2u);

    // A flood of brands keeps the first ones up to the cap; an overlong name is skipped.
    std::string flood =
        R"({"brands":[")" + std::string(WebApi::MAX_BRAND_NAME_BYTES + 1, 'x') + '"';
    for (int i = 0; i < 100000; ++i) flood += ",\"Brand " + std::to_string(i) + '"';
    flood += "]}";
    auto capped = WebApi::parseBrands(flood);
    ASSERT_TRUE(capped) << capped.error();
    ASSERT_EQ(capped->size(), WebApi::MAX_BRANDS);
    EXPECT_EQ(capped->front(), "Brand 0");
    EXPECT_EQ(capped->back(), "Brand " + std::to_string(WebApi::MAX_BRANDS - 1));

    auto parsed = WebApi::parsePanels(
        "<panels><panel file=\"https://x/p.jpg\" makeupArea=\"Lipstick\" company=\"A,\" "
        "hex=\"0xCC3366\" current=\"lipstick\" types=\"100\"/>"
        "<panel hex=\"13382502\" types=\"x\"/><other/></panels>");
    ASSERT_TRUE(parsed) << parsed.error();
    const std::vector<WebApi::Panel>& panels = *parsed;
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[0].file, "https://x/p.jpg");
    EXPECT_EQ(panels[0].makeupArea, "Lipstick");
    EXPECT_EQ(panels[0].company, "A,");
    EXPECT_EQ(panels[0].hex, 0xCC3366u);
    EXPECT_EQ(panels[1].hex, panels[0].hex); // same colour in decimal
    EXPECT_EQ(panels[0].types, 100);
    EXPECT_EQ(panels[1].types, 0);
    EXPECT_FALSE(WebApi::parsePanels("<panels><panel"));
    // A Latin-1 byte in an answer or in deployment.xml is replaced where it enters.
    EXPECT_EQ(
        WebApi::parsePanels("<panels><panel company=\"Soleil \xB1\"/></panels>")->at(0).company,
        "Soleil \xEF\xBF\xBD");
    EXPECT_EQ(WebApi::parseDeployment("<config><setting attribute=\"metricsURL\" "
                                      "value=\"https://m.veluna.example/k\xB1?\"/></config>")
                  .settings.metricsURL,
              "https://m.veluna.example/k\xEF\xBF\xBD?");

    struct ColorCase {
        const char* text;
        uint32_t value;
    } colors[] = {{"0xff", 255}, {"0XFF", 255}, {"255", 255}, {"", 0},
                  {"0x", 0},     {"12z", 0},    {"-5", 0},    {"0x1FFFFFFFF", 0}};
    for (const auto& c : colors) EXPECT_EQ(WebApi::parseColor(c.text), c.value) << c.text;

    auto share =
        WebApi::parseShareTexts(R"({"email_subject":"S","email_body":"B","facebook_message":"F"})");
    ASSERT_TRUE(share) << share.error();
    EXPECT_EQ(share->emailSubject, "S");
    EXPECT_EQ(share->emailBody, "B");
    EXPECT_EQ(share->facebookMessage, "F");
    EXPECT_FALSE(WebApi::parseShareTexts("<html>"));
    EXPECT_EQ(WebApi::parseShareTexts(R"({"email_subject":5})")->emailSubject, "");

    auto up = WebApi::parseUploadReply("<rsp stat=\"ok\"><file>https://x/f.jpg</file></rsp>");
    ASSERT_TRUE(up) << up.error();
    EXPECT_EQ(*up, "https://x/f.jpg");
    EXPECT_FALSE(WebApi::parseUploadReply("<rsp stat=\"fail\"><file>x</file></rsp>"));
    EXPECT_FALSE(WebApi::parseUploadReply("garbage"));
}

TEST(GenerateGUID, FormAndUniquenessWithinOneMillisecond) {
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    // Time, random number and capability text are all held constant, so nothing but the
    // generator's counter can make two GUIDs differ.
    GenerateGUID::setSources({[] { return int64_t(1700000000000); }, [] { return 0.5; },
                              [] { return std::string("caps"); }});
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string g = GenerateGUID::create();
        EXPECT_TRUE(std::regex_match(g, form)) << g;
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 1000u); // the counter alone separates them
    // The sources are shared by the whole process. With the normal ones back, the form and the
    // difference between two calls are checked once more.
    GenerateGUID::resetSources();
    EXPECT_TRUE(std::regex_match(GenerateGUID::create(), form));
    EXPECT_NE(GenerateGUID::create(), GenerateGUID::create());
}

namespace {
// The GUID of the text, written as the generator writes its digest.
std::string guidOf(const std::string& text) {
    // EVP_MAX_MD_SIZE is enough for any digest OpenSSL makes; SHA-1 fills 20 bytes of it.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
    // Twenty bytes make 40 hexadecimal digits, plus the closing zero. Each snprintf writes two
    // digits and a zero, and the next one overwrites that zero.
    char hex[41];
    for (unsigned int i = 0; i < 20; ++i) std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
    // A GUID has 32 digits, so the last 8 of the 40 are dropped. The rest is split into groups of
    // 8, 4, 4, 4 and 12.
    const std::string d(hex, 32);
    return d.substr(0, 8) + "-" + d.substr(8, 4) + "-" + d.substr(12, 4) + "-" + d.substr(16, 4) +
           "-" + d.substr(20, 12);
}
} // namespace

TEST(GenerateGUID, HashesTheDevicesCapabilityText) {
    Device::reset(*DeviceProfile::find("ipad2"));
    // Time and random number are fixed, but the capability source is left null, so the generator
    // has to take the text from the device chosen above.
    GenerateGUID::setSources({[] { return int64_t(1700000000000); }, [] { return 0.0; }, nullptr});
    const std::string guid = GenerateGUID::create();
    GenerateGUID::resetSources();
    // The counter is private: look for the value that reproduces the GUID from the device's text.
    const std::string prefix = "1700000000000" + Device::instance().capabilities() + "0";
    bool found = false;
    // The counter may have moved on in earlier tests, one of which makes over a thousand GUIDs, so
    // values up to 99999 are tried.
    for (int counter = 0; counter < 100000 && !found; ++counter)
        found = guidOf(prefix + std::to_string(counter)) == guid;
    EXPECT_TRUE(found) << "the GUID is not made from the device's capability text";
    // The default device is put back so that later tests do not run as an ipad2.
    Device::reset(*DeviceProfile::find(DeviceProfile::DEFAULT_NAME));
}
