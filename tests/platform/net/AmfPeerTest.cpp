// Checks our remoting packets against an independent AMF3 implementation (tests/peers, run with
// node). Without node or the installed peer the tests fail under CI=true and are skipped elsewhere.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

#include "platform/net/RemotingPacket.h"
#include "support/TestHex.h"

using namespace veluna;
using test::fromHex;

namespace {

using A = AmfValue;
namespace fs = std::filesystem;

const fs::path PEER_DIR = fs::path(VELUNA_SOURCE_DIR) / "tests" / "peers";

// Wraps the text in single quotes so the shell expands nothing inside it, which the JSON arguments
// need for their double quotes and brackets. A single quote cannot be escaped within such quotes,
// so each one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// True only when the command could be started and exited with code 0. Error output is merged into
// the same text, so a failing peer's message shows up in the test report. A program that is not
// found also gives false, because the shell then exits with a non-zero code.
bool run(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return false;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
    // pclose waits for the child and returns its wait status, so the pipe must be read to its end
    // first.
    return pclose(pipe) == 0;
}

class AmfPeer : public ::testing::Test {
protected:
    // Leaves quietly when node runs and the package is there. FAIL and GTEST_SKIP both return from
    // here, and gtest then does not run the test body.
    void SetUp() override {
        std::string out;
        std::string missing;
        if (!run("node --version", out)) missing = "node is not installed";
        else if (!fs::exists(PEER_DIR / "node_modules" / "amf3-ts" / "package.json"))
            missing = "the AMF peer is not installed (run npm install in tests/peers)";
        if (missing.empty()) return;
        const char* ci = std::getenv("CI");
        // Only the exact text "true" turns a missing peer into a failure; any other value of CI
        // skips.
        if (ci && std::string(ci) == "true") FAIL() << missing;
        GTEST_SKIP() << missing;
    }

    // What the peer reads from a packet we wrote.
    nlohmann::json peerDecode(const RemotingPacket& packet) {
        // The process id keeps test processes that run at the same time from overwriting each
        // other's file.
        fs::path file =
            fs::temp_directory_path() / ("veluna-peer-" + std::to_string(::getpid()) + ".bin");
        auto bytes = packet.encode();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before node opens the file.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::string out;
        bool ok = run("node " + shellQuote((PEER_DIR / "remoting-peer.js").string()) + " decode " +
                          shellQuote(file.string()),
                      out);
        fs::remove(file);
        EXPECT_TRUE(ok) << out;
        // With exceptions turned off, text that is not JSON gives a discarded value, which the
        // caller has to check for.
        return nlohmann::json::parse(out, nullptr, false);
    }

    // A reply packet the peer wrote for `json`.
    std::vector<uint8_t> peerEncode(const std::string& json, bool shared = false) {
        // The peer prints the packet as hex. The /1 is the response address, which comes back as
        // the target /1/onResult. With "shared" the tests expect an array that holds the value
        // twice.
        std::string out;
        bool ok = run("node " + shellQuote((PEER_DIR / "remoting-peer.js").string()) +
                          " encode /1 " + shellQuote(json) + (shared ? " shared" : ""),
                      out);
        EXPECT_TRUE(ok) << out;
        return fromHex(out);
    }
};

} // namespace

TEST_F(AmfPeer, ReadsTheRequestsWeWrite) {
    // The GetMatchingColors shape: texts, integers in every U29 width, a nested list, reals.
    std::vector<AmfValue> args = {
        A::text("Lipstick"),
        A::text(""),
        A::integer(359),
        A::integer(100),
        A::integer(16384),
        A::integer(2097152),
        A::integer(268435455),
        A::integer(-1),
        A::integer(-268435456),
        A::integer(268435456),
        A::real(0.25),
        A::array({A::text("Brand A"), A::text("Brand A")}),
        A::text("Lipstick"),
        A::boolean(true),
        A::null(),
        A::object({{"k", A::text("v")}, {"n", A::integer(2)}}),
    };
    nlohmann::json got =
        peerDecode(RemotingPacket::request("Veluna.KRDataAccess.GetMatchingColors", "/3", args));
    // Indexing a discarded value by key would throw, so the test stops here if the peer's output
    // was not JSON.
    ASSERT_FALSE(got.is_discarded());
    EXPECT_EQ(got["version"], 3);
    ASSERT_EQ(got["messages"].size(), 1u);
    EXPECT_EQ(got["messages"][0]["target"], "Veluna.KRDataAccess.GetMatchingColors");
    EXPECT_EQ(got["messages"][0]["response"], "/3");
    nlohmann::json expected = nlohmann::json::parse(
        R"(["Lipstick","",359,100,16384,2097152,268435455,-1,-268435456,268435456,0.25,
            ["Brand A","Brand A"],"Lipstick",true,null,{"k":"v","n":2}])");
    EXPECT_EQ(got["messages"][0]["body"], expected) << got.dump();
}

TEST_F(AmfPeer, WeReadTheRepliesItWrites) {
    struct Case {
        const char* json;
        bool shared;
        AmfValue expected;
    } cases[] = {
        {R"([["a",1],["b",-1]])", false,
         A::array(
             {A::array({A::text("a"), A::integer(1)}), A::array({A::text("b"), A::integer(-1)})})},
        {"[268435455,-268435456,268435456,2097152,16384,0.5]", false,
         A::array({A::integer(268435455), A::integer(-268435456), A::real(268435456),
                   A::integer(2097152), A::integer(16384), A::real(0.5)})},
        {R"(["ab","ab","",["ab"]])", false,
         A::array({A::text("ab"), A::text("ab"), A::text(""), A::array({A::text("ab")})})},
        {R"({"id":7,"name":"Ruby"})", true,
         A::array({A::object({{"id", A::integer(7)}, {"name", A::text("Ruby")}}),
                   A::object({{"id", A::integer(7)}, {"name", A::text("Ruby")}})})},
        {"[[1,2]]", true,
         A::array({A::array({A::array({A::integer(1), A::integer(2)})}),
                   A::array({A::array({A::integer(1), A::integer(2)})})})},
    };
    // 268435456 is one above the largest 29-bit signed integer, so it is expected back as a real,
    // while its neighbour 268435455 stays an integer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto d = RemotingPacket::decode(peerEncode(c.json, c.shared));
        ASSERT_TRUE(d.ok()) << d.error;
        ASSERT_EQ(d.packet.messages.size(), 1u);
        EXPECT_EQ(d.packet.messages[0].targetUri, "/1/onResult");
        EXPECT_EQ(d.packet.messages[0].body, c.expected) << d.packet.messages[0].body.describe();
    }
}
