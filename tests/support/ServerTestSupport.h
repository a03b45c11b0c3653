#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/net/RemotingPacket.h"
#include "support/TempDir.h"
#include "server/VelunaServer.h"

namespace veluna::test {

// The app's integer hue, saturation and brightness of a colour (hexcone conversion, cut to
// integers), which is what it sends to GetMatchingColors.
struct Hsb {
    int hue, saturation, brightness;
};
inline Hsb appHsb(std::uint32_t rgb) {
    int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    double d = mx - mn;
    double s = mx > 0 ? d / mx : 0;
    double h = 0;
    if (s > 0) {
        h = mx == r ? (g - b) / d : mx == g ? 2 + (b - r) / d : 4 + (r - g) / d;
        h *= 60;
        if (h < 0) {
            h += 360;
        }
    }
    return {int(h), int(s * 100), int(mx / 255.0 * 100)};
}

// A server on an ephemeral loopback port with a fresh database and uploads folder.
class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override { startServer({}); }
    void TearDown() override {
        if (server) {
            server->stop();
        }
    }

    void startServer(server::ServerOptions options) {
        if (server) {
            server->stop();
        }
        options.listen =
            options.listen == server::ServerOptions{}.listen ? "127.0.0.1:0" : options.listen;
        options.dbPath = dir.file("db.sqlite");
        options.uploadsDir = dir.file("uploads");
        server = std::make_unique<server::VelunaServer>(options);
        std::string error;
        ASSERT_TRUE(server->open(error)) << error;
        server->start();
        port = server->port(server::VelunaServer::CATALOG);
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_read_timeout(10, 0);
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

    // One remoting call; returns the reply message (target ends in /onResult or /onStatus).
    RemotingMessage call(const std::string& method, std::vector<AmfValue> args) {
        auto bytes = RemotingPacket::request("Veluna.KRDataAccess." + method, "/1", std::move(args))
                         .encode();
        auto res = client->Post("/amfphp/gateway.php", std::string(bytes.begin(), bytes.end()),
                                "application/x-amf");
        EXPECT_TRUE(res);
        if (!res) {
            return {};
        }
        EXPECT_EQ(res->status, 200) << res->body;
        auto decoded = RemotingPacket::decode(
            reinterpret_cast<const std::uint8_t*>(res->body.data()), res->body.size());
        EXPECT_TRUE(decoded.ok()) << decoded.error;
        if (!decoded.ok() || decoded.packet.messages.size() != 1) {
            ADD_FAILURE() << "no single reply message";
            return {};
        }
        return decoded.packet.messages[0];
    }

public:
    // The fourteen arguments the app sends for a colour in an area.
    static std::vector<AmfValue> matchArgs(const std::string& area, std::uint32_t rgb,
                                           AmfValue brands = AmfValue::text(""),
                                           const std::string& company = "") {
        Hsb c = appHsb(rgb);
        using A = AmfValue;
        return {A::text(area),
                A::text(""),
                A::integer(c.hue),
                A::integer(c.saturation),
                A::integer(c.brightness),
                A::integer(15),
                A::integer(1),
                A::integer(5),
                A::integer(5),
                A::integer(5),
                std::move(brands),
                A::integer(10),
                A::text(company),
                A::integer(1574)};
    }

protected:
    TempDir dir;
    std::unique_ptr<server::VelunaServer> server;
    std::unique_ptr<httplib::Client> client;
    int port = 0;
};

} // namespace veluna::test
