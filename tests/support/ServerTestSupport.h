#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/net/RemotingPacket.h"
#include "server/VelunaServer.h"
#include "support/PgCluster.h"
#include "support/TempDir.h"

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

// A plain TCP connection to 127.0.0.1:port from a chosen loopback source address (all of
// 127.0.0.0/8 reaches this machine), so that tests can stand for several clients.
class RawConnection {
public:
    // A receive buffer of `receiveBuffer` bytes (0: the system's) keeps a reader's window small.
    RawConnection(int port, const std::string& from = "127.0.0.1", int receiveBuffer = 0) {
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) {
            ::setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        if (_fd < 0 || ::bind(_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
            close();
        }
    }
    ~RawConnection() { close(); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool ok() const { return _fd >= 0; }
    bool send(const std::string& bytes) {
        return ok() && ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(bytes.size());
    }
    // What arrives until the peer closes or `timeoutMs` pass without a byte.
    std::string receive(int timeoutMs) {
        std::string out;
        char buf[4096];
        pollfd p{_fd, POLLIN, 0};
        while (ok() && ::poll(&p, 1, timeoutMs) == 1) {
            ssize_t n = ::recv(_fd, buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    // At most `bytes` of what has arrived, without waiting; false once the peer has closed.
    bool drain(std::size_t bytes) {
        char buf[4096];
        ssize_t n = ::recv(_fd, buf, std::min(bytes, sizeof buf), MSG_DONTWAIT);
        return ok() && (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)));
    }
    // Whether the server has closed (or reset) the connection within `timeoutMs`.
    bool closedWithin(int timeoutMs) {
        char buf[4096];
        pollfd p{_fd, POLLIN, 0};
        while (ok() && ::poll(&p, 1, timeoutMs) == 1) {
            if (::recv(_fd, buf, sizeof buf, 0) <= 0) {
                return true;
            }
        }
        return false;
    }
    void close() {
        if (_fd >= 0) {
            ::close(_fd);
        }
        _fd = -1;
    }

private:
    int _fd = -1;
};

// The status code of a raw HTTP reply; 0 when there is none.
inline int statusOf(const std::string& reply) {
    int status = 0;
    return std::sscanf(reply.c_str(), "HTTP/1.%*d %d", &status) == 1 ? status : 0;
}

// The stores every server test runs against.
enum class StoreKind { SQLITE, POSTGRESQL };
inline std::string storeName(const ::testing::TestParamInfo<StoreKind>& info) {
    return info.param == StoreKind::SQLITE ? "SQLite" : "PostgreSQL";
}
#define VELUNA_EVERY_STORE                                                                         \
    ::testing::Values(::veluna::test::StoreKind::SQLITE, ::veluna::test::StoreKind::POSTGRESQL),   \
        ::veluna::test::storeName

// A fresh database of the test's store kind: a file in `dir`, or a new database in the test
// cluster. Empty (and the test skipped, or failed under CI=true) without a cluster.
inline std::string freshDatabase(StoreKind kind, const TempDir& dir) {
    if (kind == StoreKind::SQLITE) {
        return dir.file("db.sqlite");
    }
    PgCluster& cluster = PgCluster::shared();
    return PgCluster::missing(cluster) ? "" : cluster.freshDatabase();
}

// A server on an ephemeral loopback port with a fresh database (of each store) and uploads
// folder.
class ServerFixture : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override {
        db = freshDatabase(GetParam(), dir);
        if (db.empty()) {
            GTEST_SKIP() << "no PostgreSQL cluster";
        }
        startServer({});
    }
    // Whether SetUp left the test nothing to do (skipped, or failed).
    bool notReady() const { return IsSkipped() || HasFatalFailure() || db.empty(); }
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
        options.dbPath = db;
        options.uploadsDir = dir.file("uploads");
        server = std::make_unique<server::VelunaServer>(options);
        Expected<void> opened = server->open();
        ASSERT_TRUE(opened) << opened.error();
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
    std::string db; // the test's database: a file path or a postgresql:// URI
    std::unique_ptr<server::VelunaServer> server;
    std::unique_ptr<httplib::Client> client;
    int port = 0;
};

} // namespace veluna::test
