// The remoting gateway over HTTP, answered from the seed catalogue.
#include <map>
#include <set>

#include "catalog/ColorScience.h"
#include "server/CatalogStore.h"
#include "server/RemotingGateway.h"
#include "support/ServerTestSupport.h"
#include "tools/seedcatalog/SeedCatalog.h"

using namespace veluna;
using namespace veluna::test;
using A = AmfValue;

namespace {

// Built once and never changed, so pointers into its shades stay valid for the whole run. Both the
// expected values and the directly built gateway use it.
const catalog::CatalogData& seed() {
    static const catalog::CatalogData d = catalog::SeedCatalog::generate();
    return d;
}

// Linear search by id; null means that the answer named a shade the seed does not have.
const catalog::CatalogShade* seedShade(std::int64_t id) {
    for (const auto& s : seed().shades) {
        if (s.colorId == id) {
            return &s;
        }
    }
    return nullptr;
}

// The gateway answers under the request's own response address with /onResult or /onStatus added.
// Calls made through the fixture use "/1", so anything else here is a fault or a mismatched reply.
bool isResult(const RemotingMessage& m) { return m.targetUri == "/1/onResult"; }

class GatewayTest : public ServerFixture {};

} // namespace

TEST_P(GatewayTest, GetUserIdIsStablePerGuid) {
    auto first = call("GetUserID", {A::text("guid-one"), A::text("1574")});
    auto again = call("GetUserID", {A::text("guid-one"), A::text("1574")});
    auto other = call("GetUserID", {A::text("guid-two"), A::text("1574")});
    ASSERT_TRUE(isResult(first) && isResult(again) && isResult(other));
    ASSERT_EQ(first.body.elements().size(), 1u);
    EXPECT_EQ(first.body.elements()[0].number(), again.body.elements()[0].number());
    EXPECT_NE(first.body.elements()[0].number(), other.body.elements()[0].number());
    EXPECT_EQ(first.responseUri, "null");

    // The same id after a restart on the same database.
    startServer({});
    auto restarted = call("GetUserID", {A::text("guid-one"), A::text("1574")});
    EXPECT_EQ(restarted.body.elements()[0].number(), first.body.elements()[0].number());
}

TEST_P(GatewayTest, GetUserIdWithoutGuidIsAFault) {
    for (auto args : std::vector<std::vector<A>>{{},
                                                 {A::text("")},
                                                 {A::null(), A::text("1")},
                                                 {A::text(std::string(200, 'g')), A::text("1")}}) {
        auto m = call("GetUserID", args);
        EXPECT_EQ(m.targetUri, "/1/onStatus");
        EXPECT_EQ(m.body.member("level").text(), "error");
    }
}

TEST_P(GatewayTest, MatchingLipstickIsOrderedByDistanceAndOfTheArea) {
    Hsb hsb = appHsb(0x81202C);
    EXPECT_EQ(hsb.hue, 352);
    EXPECT_EQ(hsb.saturation, 75);
    EXPECT_EQ(hsb.brightness, 50);

    auto m = call("GetMatchingColors", matchArgs("Lipstick", 0x81202C));
    ASSERT_TRUE(isResult(m)) << m.body.describe();
    const auto& records = m.body.elements();
    ASSERT_GE(records.size(), 5u);
    ASSERT_LE(records.size(), 15u);
    server::Lab wanted = server::labFromHsb(352, 75, 50);
    double previous = -1;
    for (const A& r : records) {
        ASSERT_EQ(r.elements().size(), 11u);
        const auto& f = r.elements();
        const catalog::CatalogShade* s = seedShade(f[4].integer());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->productType, catalog::TYPE_LIPSTICK);
        char hex[8];
        std::snprintf(hex, sizeof hex, "%06X", s->color);
        EXPECT_EQ(f[0].text(), hex);
        EXPECT_EQ(f[1].text(), s->productLine);
        EXPECT_EQ(f[2].text(), s->shadeName);
        EXPECT_EQ(f[3].text(), s->brand);
        EXPECT_EQ(f[5].integer(), s->productViewId);
        EXPECT_EQ(f[6].isNull(), !s->finish);
        if (s->imageUrl) {
            EXPECT_EQ(f[9].text(), base() + *s->imageUrl);
        } else {
            EXPECT_EQ(f[9].text(), "NULL");
        }
        double d = server::ciede2000(wanted, server::rgbToLab(server::rgbFromHex(s->color)));
        EXPECT_LE(d, 20.0);
        EXPECT_GE(d, previous - 1e-3) << "not in increasing distance";
        previous = d;
    }
    // Every lipstick nearer than the last one returned is among the answers.
    std::set<std::int64_t> returned;
    for (const A& r : records) {
        returned.insert(r.elements()[4].integer());
    }
    for (const auto& s : seed().shades) {
        if (s.productType == catalog::TYPE_LIPSTICK &&
            server::ciede2000(wanted, server::rgbToLab(server::rgbFromHex(s.color))) <
                previous - 1e-3) {
            EXPECT_TRUE(returned.count(s.colorId)) << s.colorId;
        }
    }
}

TEST_P(GatewayTest, BrandListRestrictsTheMatches) {
    const std::string a = seed().brands[2], b = seed().brands[5];
    struct Case {
        const char* what;
        A brands;
        std::string company;
    } cases[] = {
        {"brand list and company text", A::array({A::text(a), A::text(b)}), a + "," + b},
        {"brand list only", A::array({A::text(a), A::text(b)}), ""},
        {"company text only", A::text(""), a + "," + b + ","},
    };
    for (const Case& c : cases) {
        auto m = call("GetMatchingColors", matchArgs("Lipstick", 0x81202C, c.brands, c.company));
        ASSERT_TRUE(isResult(m)) << c.what;
        ASSERT_FALSE(m.body.elements().empty()) << c.what;
        for (const A& r : m.body.elements()) {
            const std::string& brand = r.elements()[3].text();
            EXPECT_TRUE(brand == a || brand == b) << c.what << ": " << brand;
        }
    }
    auto unknown = call("GetMatchingColors",
                        matchArgs("Lipstick", 0x81202C, A::array({A::text("No Such Brand")})));
    EXPECT_TRUE(unknown.body.elements().empty());
}

TEST_P(GatewayTest, NothingWithinToleranceGivesAnEmptyList) {
    struct Case {
        const char* area;
        std::uint32_t rgb;
    } cases[] = {
        {"Lipstick", 0x00FF00},   // pure green: no lipstick is near
        {"eyebrows", 0xFF00FF},   // magenta brows
        {"foundation", 0x0000FF}, // blue skin
        {"Eyeliner", 0x81202C},   // not an area of the catalogue
        {"", 0x81202C},
    };
    for (const Case& c : cases) {
        auto m = call("GetMatchingColors", matchArgs(c.area, c.rgb));
        ASSERT_TRUE(isResult(m)) << c.area;
        EXPECT_EQ(m.body.kind(), A::Kind::Array);
        EXPECT_TRUE(m.body.elements().empty()) << c.area;
    }
}

TEST_P(GatewayTest, AreasMapToTheirProductTypes) {
    const std::map<std::string, int> areas = {
        {"Lipstick", 103}, {"Lip Gloss", 104}, {"eyeshadow", 106},  {"eyebrows", 109},
        {"blush", 100},    {"bronzer", 112},   {"foundation", 110}, {"Eyeshadow", 106}};
    const std::map<int, std::uint32_t> sample = {{103, 0x81202C}, {104, 0xE07A8A}, {106, 0x6A4C93},
                                                 {109, 0x4A3528}, {100, 0xE89A9A}, {112, 0xB07A4F},
                                                 {110, 0xD9A982}};
    for (const auto& [area, type] : areas) {
        auto m = call("GetMatchingColors", matchArgs(area, sample.at(type)));
        ASSERT_FALSE(m.body.elements().empty()) << area;
        for (const A& r : m.body.elements()) {
            EXPECT_EQ(seedShade(r.elements()[4].integer())->productType, type) << area;
        }
    }
}

TEST_P(GatewayTest, FixedArgumentsLimitAndPage) {
    auto args = matchArgs("Lipstick", 0x81202C);
    args[5] = A::integer(3);
    auto first = call("GetMatchingColors", args);
    args[6] = A::integer(2);
    auto second = call("GetMatchingColors", args);
    args[5] = A::integer(6);
    args[6] = A::integer(1);
    auto both = call("GetMatchingColors", args);
    ASSERT_EQ(first.body.elements().size(), 3u);
    ASSERT_EQ(second.body.elements().size(), 3u);
    ASSERT_EQ(both.body.elements().size(), 6u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(both.body.elements()[i], first.body.elements()[i]);
        EXPECT_EQ(both.body.elements()[i + 3], second.body.elements()[i]);
    }
    args[5] = A::integer(500);
    EXPECT_LE(call("GetMatchingColors", args).body.elements().size(), 15u) << "limit is capped";

    // The last page served is the twentieth; a later one is empty rather than a repeat of it.
    args[5] = A::integer(15);
    args[6] = A::integer(2);
    auto ranks16to30 = call("GetMatchingColors", args).body.elements();
    ASSERT_GE(ranks16to30.size(), 5u);
    args[5] = A::integer(1);
    args[6] = A::integer(20);
    auto rank20 = call("GetMatchingColors", args).body.elements();
    ASSERT_EQ(rank20.size(), 1u);
    EXPECT_EQ(rank20[0], ranks16to30[4]);
    args[6] = A::integer(21);
    EXPECT_TRUE(call("GetMatchingColors", args).body.elements().empty());
}

TEST_P(GatewayTest, GetColorFromIdGivesEightPositions) {
    const catalog::CatalogShade* full = nullptr;
    const catalog::CatalogShade* bare = nullptr;
    for (const auto& s : seed().shades) {
        if (!full && s.imageUrl && s.finish) {
            full = &s;
        }
        if (!bare && !s.imageUrl) {
            bare = &s;
        }
    }
    ASSERT_TRUE(full && bare);
    auto m = call("GetColorFromID", {A::integer(full->colorId)});
    ASSERT_TRUE(isResult(m));
    const auto& f = m.body.elements();
    ASSERT_EQ(f.size(), 8u);
    for (const A& v : f) {
        EXPECT_EQ(v.kind(), A::Kind::Text);
    }
    EXPECT_EQ(f[0].text(), full->shadeName);
    char hex[8];
    std::snprintf(hex, sizeof hex, "%06X", full->color);
    EXPECT_EQ(f[1].text(), hex);
    EXPECT_EQ(f[3].text(), *full->buyUrl);
    EXPECT_EQ(f[4].text(), base() + *full->imageUrl);
    EXPECT_EQ(f[5].text(), full->brand);
    EXPECT_EQ(f[7].text(), full->productLine);

    // The id as the app may send it (a double) and a shade without a picture.
    auto noPicture = call("GetColorFromID", {A::real(double(bare->colorId))});
    ASSERT_TRUE(isResult(noPicture));
    EXPECT_EQ(noPicture.body.elements()[4].text(), "NULL");

    for (auto args : std::vector<std::vector<A>>{{}, {A::integer(1)}, {A::text("abc")}}) {
        EXPECT_EQ(call("GetColorFromID", args).targetUri, "/1/onStatus");
    }
}

TEST_P(GatewayTest, MalformedRequestsGetAnErrorAndTheServerKeepsServing) {
    auto good =
        RemotingPacket::request("Veluna.KRDataAccess.GetUserID", "/1", {A::text("g"), A::text("1")})
            .encode();
    std::string goodText(good.begin(), good.end());
    std::vector<std::string> bad = {
        "",
        "garbage that is not a packet",
        goodText.substr(0, goodText.size() / 2),
        std::string("\x00\x03\x00\x00\x00\x01", 6),
        std::string("\x00\x03\xFF\xFF", 4),
    };
    for (const std::string& body : bad) {
        auto res = client->Post("/amfphp/gateway.php", body, "application/x-amf");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
    }
    auto big = client->Post("/amfphp/gateway.php", std::string(200000, 'x'), "application/x-amf");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);

    auto unknown = call("NoSuchMethod", {});
    EXPECT_EQ(unknown.targetUri, "/1/onStatus");
    auto wrongService = RemotingPacket::request("Veluna.Other.GetUserID", "/1", {A::text("g")});
    auto bytes = wrongService.encode();
    auto res = client->Post("/amfphp/gateway.php", std::string(bytes.begin(), bytes.end()),
                            "application/x-amf");
    ASSERT_TRUE(res);
    auto decoded = RemotingPacket::decode(reinterpret_cast<const std::uint8_t*>(res->body.data()),
                                          res->body.size());
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.packet.messages[0].targetUri, "/1/onStatus");

    EXPECT_TRUE(isResult(call("GetUserID", {A::text("still-serving"), A::text("1574")})));
}

TEST_P(GatewayTest, SeveralCallsInOnePacketEachGetTheirReply) {
    RemotingPacket p;
    p.messages.push_back(
        {"Veluna.KRDataAccess.GetUserID", "/1", A::array({A::text("g1"), A::text("1")})});
    p.messages.push_back({"Veluna.KRDataAccess.GetColorFromID", "/2", A::array({A::integer(0)})});
    p.messages.push_back({"Veluna.KRDataAccess.GetColorFromID", "/3",
                          A::array({A::integer(catalog::SeedCatalog::FIRST_COLOR_ID)})});
    auto bytes = p.encode();
    auto res = client->Post("/amfphp/gateway.php", std::string(bytes.begin(), bytes.end()),
                            "application/x-amf");
    ASSERT_TRUE(res);
    auto decoded = RemotingPacket::decode(reinterpret_cast<const std::uint8_t*>(res->body.data()),
                                          res->body.size());
    ASSERT_TRUE(decoded.ok());
    ASSERT_EQ(decoded.packet.messages.size(), 3u);
    EXPECT_EQ(decoded.packet.messages[0].targetUri, "/1/onResult");
    EXPECT_EQ(decoded.packet.messages[1].targetUri, "/2/onStatus");
    EXPECT_EQ(decoded.packet.messages[2].targetUri, "/3/onResult");
}

TEST_P(GatewayTest, APacketOfTooManyCallsIsRefusedWhole) {
    auto post = [&](std::size_t calls) {
        RemotingPacket p;
        for (std::size_t i = 0; i < calls; ++i) {
            p.messages.push_back({"Veluna.KRDataAccess.GetMatchingColors",
                                  "/" + std::to_string(i + 1),
                                  A::array(matchArgs("Lipstick", 0x81202C))});
        }
        auto bytes = p.encode();
        return client->Post("/amfphp/gateway.php", std::string(bytes.begin(), bytes.end()),
                            "application/x-amf");
    };
    auto within = post(server::RemotingGateway::MAX_CALLS_PER_PACKET);
    ASSERT_TRUE(within);
    EXPECT_EQ(within->status, 200);
    // 200 calls fit in about 20 KB and would draw a reply thirty times that size.
    auto flood = post(200);
    ASSERT_TRUE(flood);
    EXPECT_EQ(flood->status, 400);
    EXPECT_LT(flood->body.size(), 200u) << "a short refusal, not a reply per call";
}

TEST(GatewayMutations, DamagedPacketsNeverCrashAndGetAnAnswer) {
    TempDir dir;
    server::CatalogStore store;
    Expected<void> opened = store.open(dir.file("db.sqlite"));
    ASSERT_TRUE(opened) << opened.error();
    server::ShadeCatalog catalog(seed());
    server::RemotingGateway gateway(catalog, store, "http://127.0.0.1:1/");
    std::vector<std::vector<std::uint8_t>> originals = {
        RemotingPacket::request("Veluna.KRDataAccess.GetMatchingColors", "/1",
                                ServerFixture::matchArgs("Lipstick", 0x81202C,
                                                         A::array({A::text("Calyxa")}), "Calyxa,"))
            .encode(),
        RemotingPacket::request("Veluna.KRDataAccess.GetUserID", "/1",
                                {A::text("guid"), A::text("1574")})
            .encode(),
    };
    catalog::SeedRandom rnd(2024);
    int answered = 0;
    for (int i = 0; i < 3000; ++i) {
        std::vector<std::uint8_t> p = originals[static_cast<std::size_t>(i % 2)];
        int edits = 1 + rnd.pick(4);
        for (int e = 0; e < edits; ++e) {
            std::size_t at = static_cast<std::size_t>(rnd.pick(int(p.size())));
            switch (rnd.pick(3)) {
            case 0: p[at] = static_cast<std::uint8_t>(rnd.next()); break;
            case 1: p.resize(at); break;
            default: p.insert(p.begin() + long(at), static_cast<std::uint8_t>(rnd.next())); break;
            }
            if (p.empty()) {
                break;
            }
        }
        auto reply = gateway.handle(p.data(), p.size());
        EXPECT_FALSE(reply.body.empty());
        answered += reply.ok;
    }
    EXPECT_GT(answered, 0) << "some damaged packets still decode and are answered";
}

INSTANTIATE_TEST_SUITE_P(Stores, GatewayTest, VELUNA_EVERY_STORE);
