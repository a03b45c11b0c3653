// The gateway answers requests encoded by an independent AMF3 implementation (tests/peers, run
// with node). Without node or the installed peer the tests fail under CI=true and are skipped
// elsewhere.
#include <cstdio>
#include <cstdlib>
#include <set>

#include <nlohmann/json.hpp>

#include "support/ServerTestSupport.h"
#include "tools/seedcatalog/SeedCatalog.h"

using namespace veluna;
using namespace veluna::test;
using nlohmann::json;

namespace {

namespace fs = std::filesystem;

// Built from the source directory, so the peer is found whatever directory the test is run from.
const fs::path PEER_DIR = fs::path(VELUNA_SOURCE_DIR) / "tests" / "peers";

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so each
// one closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Runs the command through the shell, so arguments with special characters must go through quote
// first. Error output is merged into the text, which lets a failing test show why the peer
// stopped.
bool run(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        return false;
    }
    char buf[4096];
    std::size_t n;
    // Reads to the end of the output before closing, so that a peer with much to print is not left
    // writing to a closed pipe.
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) {
        output.append(buf, n);
    }
    // The status is 0 only when the command exited normally with code 0; a signal or an error code
    // gives false, with the text kept in output.
    return pclose(pipe) == 0;
}

class GatewayPeerTest : public ServerFixture {
protected:
    void SetUp() override {
        std::string out, missing;
        // A missing program still lets popen succeed, since the shell itself starts; the shell's
        // non-zero exit code is what shows that node is absent.
        if (!run("node --version", out)) {
            missing = "node is not installed";
        } else if (!fs::exists(PEER_DIR / "node_modules" / "amf3-ts" / "package.json")) {
            missing = "the AMF peer is not installed (run npm install in tests/peers)";
        }
        if (!missing.empty()) {
            const char* ci = std::getenv("CI");
            if (ci && std::string(ci) == "true") {
                // Both this and the skip below return from SetUp, so the server is not started and
                // the test body does not run.
                FAIL() << missing;
            }
            GTEST_SKIP() << missing;
        }
        ServerFixture::SetUp();
    }

    std::string gateway() const { return base() + "amfphp/gateway.php"; }

    // Runs the peer once against this test's gateway and returns its printed JSON. Only the "call"
    // mode takes the second argument; for other modes b is ignored.
    json peer(const std::string& mode, const std::string& a, const std::string& b = "") {
        std::string out;
        std::string cmd = "node " + quote((PEER_DIR / "server" / "gateway-peer.js").string()) +
                          " " + mode + " " + quote(gateway()) + " " + quote(a);
        if (mode == "call") {
            cmd += " " + quote(b);
        }
        bool ok = run(cmd, out);
        EXPECT_TRUE(ok) << out;
        // With exceptions turned off, output that is not JSON gives a discarded value instead of
        // ending the test with a parse error.
        return json::parse(out, nullptr, false);
    }

    // The one result of a call, checked to be a result and not a fault.
    json result(const std::string& method, const json& args) {
        json reply = peer("call", "Veluna.KRDataAccess." + method, args.dump());
        EXPECT_EQ(reply["status"], 200) << reply.dump();
        // Checked before the first message is indexed. The function returns a value, so the fatal
        // ASSERT macros cannot be used here; the failure is recorded and a null value returned.
        if (!reply.contains("messages") || reply["messages"].size() != 1) {
            ADD_FAILURE() << reply.dump();
            return json();
        }
        EXPECT_EQ(reply["messages"][0]["target"], "/1/onResult") << reply.dump();
        EXPECT_EQ(reply["messages"][0]["response"], "null");
        return reply["messages"][0]["body"];
    }

    // Positions 2 to 4 carry the colour as whole-number hue, saturation and brightness, 5 the
    // limit and 6 the page. Brands can be given as a list, as company text, or both.
    static json matchArgs(const std::string& area, std::uint32_t rgb, json brands, json company) {
        Hsb c = appHsb(rgb);
        return json::array({area, "", c.hue, c.saturation, c.brightness, 15, 1, 5, 5, 5, brands, 10,
                            company, 1574});
    }
};

// Generated on first use and kept for the whole run. Expected values come from this copy, so the
// tests depend on the server serving the same catalogue.
const catalog::CatalogData& seed() {
    static const catalog::CatalogData d = catalog::SeedCatalog::generate();
    return d;
}

// An id that is not in the seed gives 0, which differs from the lipstick type, so an invented
// shade fails the type check too.
int typeOf(std::int64_t colorId) {
    for (const auto& s : seed().shades) {
        if (s.colorId == colorId) {
            return s.productType;
        }
    }
    return 0;
}

} // namespace

TEST_F(GatewayPeerTest, LipstickMatchesInIncreasingDistance) {
    json records = result("GetMatchingColors", matchArgs("Lipstick", 0x81202C, "", ""));
    ASSERT_TRUE(records.is_array());
    ASSERT_GE(records.size(), 5u);
    ASSERT_LE(records.size(), 15u);
    // Starts below any possible distance so that the first record passes; equal distances are
    // accepted after that.
    double previous = -1;
    for (const json& r : records) {
        ASSERT_EQ(r.size(), 11u);
        EXPECT_EQ(typeOf(r[4].get<std::int64_t>()), catalog::TYPE_LIPSTICK);
        EXPECT_EQ(r[0].get<std::string>().size(), 6u);
        double d = r[7].get<double>();
        EXPECT_GE(d, previous);
        previous = d;
    }
}

TEST_F(GatewayPeerTest, BrandListGivesOnlyTheChosenBrands) {
    const std::string a = seed().brands[2], b = seed().brands[6];
    json records = result("GetMatchingColors",
                          matchArgs("Lipstick", 0x81202C, json::array({a, b}), a + "," + b));
    // Without this an answer with no records would pass, as the loop below would check nothing.
    ASSERT_FALSE(records.empty());
    std::set<std::string> seen;
    for (const json& r : records) {
        std::string brand = r[3];
        EXPECT_TRUE(brand == a || brand == b) << brand;
        EXPECT_EQ(typeOf(r[4].get<std::int64_t>()), catalog::TYPE_LIPSTICK);
    }
}

TEST_F(GatewayPeerTest, NothingWithinToleranceIsAnEmptyList) {
    json records = result("GetMatchingColors", matchArgs("Lipstick", 0x00FF00, "", ""));
    ASSERT_TRUE(records.is_array());
    EXPECT_TRUE(records.empty());
}

TEST_F(GatewayPeerTest, UserIdAndShadeDetails) {
    json first = result("GetUserID", json::array({"peer-guid", "1574"}));
    // The second call must find the id the first one created instead of making another.
    json again = result("GetUserID", json::array({"peer-guid", "1574"}));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first, again);

    const catalog::CatalogShade& s = seed().shades.front();
    json details = result("GetColorFromID", json::array({s.colorId}));
    ASSERT_GE(details.size(), 8u);
    EXPECT_EQ(details[0], s.shadeName);
    EXPECT_EQ(details[5], s.brand);
    EXPECT_EQ(details[7], s.productLine);
}

TEST_F(GatewayPeerTest, MalformedPacketIsRefusedAndServingGoesOn) {
    json reply = peer("raw", "0003ffff");
    EXPECT_EQ(reply["status"], 400);
    EXPECT_NE(reply["text"].get<std::string>().find("malformed"), std::string::npos);
    // An ordinary call after the refusal shows that the bad packet did not take the server down
    // with it.
    EXPECT_EQ(result("GetUserID", json::array({"after", "1574"})).size(), 1u);
}
