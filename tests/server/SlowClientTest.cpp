// Slow and greedy clients against the server's connection limits, all on loopback: clients
// stand for several machines by connecting from different 127.0.0.x addresses.
#include <chrono>
#include <cstdio>
#include <thread>

#include "support/ServerTestSupport.h"

using namespace veluna;
using namespace veluna::test;
using Clock = std::chrono::steady_clock;

namespace {

const std::string PARTIAL_REQUEST = "GET /api/get_filter_brands.php HTTP/1.1\r\nHo";
const std::string FULL_REQUEST = "GET /api/get_filter_brands.php HTTP/1.1\r\nHost: a\r\n\r\n";

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class SlowClientTest : public ServerFixture {
protected:
    // `count` connections that have sent part of a request, spread over `addresses` source
    // addresses starting at 127.0.0.2.
    std::vector<std::unique_ptr<RawConnection>> slowConnections(int count, int addresses) {
        std::vector<std::unique_ptr<RawConnection>> out;
        for (int i = 0; i < count; ++i) {
            out.push_back(std::make_unique<RawConnection>(
                port, "127.0.0." + std::to_string(2 + i % addresses)));
            EXPECT_TRUE(out.back()->send(PARTIAL_REQUEST)) << i;
        }
        return out;
    }
    // Seconds a normal brand-list call takes; a large value when it gets no answer.
    double normalCall() {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(8, 0);
        auto start = Clock::now();
        auto res = c.Get("/api/get_filter_brands.php?product=Veluna");
        return res && res->status == 200 ? secondsSince(start) : 1e9;
    }
};

} // namespace

TEST_F(SlowClientTest, NormalCallsAreServedWhileSlowConnectionsAreOpen) {
    // As many slow connections as the pool has workers, each address under its cap.
    auto slow = slowConnections(64, 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LT(normalCall(), 1.0);
    EXPECT_EQ(
        call("GetUserID", {AmfValue::text("during-attack"), AmfValue::text("1574")}).targetUri,
        "/1/onResult");
    for (auto& c : slow) {
        EXPECT_FALSE(c->closedWithin(0)) << "no slow connection needed cutting";
    }
}

TEST_F(SlowClientTest, WhenEveryWorkerIsTakenTheSlowestRequestsMakeRoom) {
    server::ServerOptions options;
    options.threads = 2;
    options.reserveWorkers = 0;
    startServer(options);
    auto slow = slowConnections(6, 6);
    EXPECT_LT(normalCall(), 5.0) << "served once a request over a second old was cut";
}

TEST_F(SlowClientTest, RequestsThatTrickleAreCutAtTheirDeadline) {
    server::ServerOptions options;
    options.headerTimeoutMs = 1000;
    options.requestTimeoutMs = 2000;
    startServer(options);
    struct Case {
        const char* what;
        std::string start; // sent at once; then one byte every 100 ms
        double deadline;
    } cases[] = {
        {"headers", "GET /api/get_filter_brands.php HTTP/1.1\r\nX-Slow: ", 1.0},
        {"body",
         "POST /amfphp/gateway.php HTTP/1.1\r\nHost: a\r\nContent-Type: application/x-amf\r\n"
         "Content-Length: 1000\r\n\r\n",
         2.0},
    };
    for (const Case& c : cases) {
        RawConnection conn(port);
        auto start = Clock::now();
        ASSERT_TRUE(conn.send(c.start));
        bool cut = false;
        // 60 bytes over about 6 s: each read is quick, only the whole request is slow.
        for (int i = 0; i < 60 && !cut; ++i) {
            cut = conn.closedWithin(100) || !conn.send("a");
        }
        double took = secondsSince(start);
        EXPECT_TRUE(cut) << c.what << ": still open after " << took << " s";
        EXPECT_GE(took, c.deadline - 0.2) << c.what;
    }
    EXPECT_LT(normalCall(), 1.0);
}

TEST_F(SlowClientTest, OneAddressHoldsAtMostItsShareOfConnections) {
    server::ServerOptions options;
    options.maxClientConnections = 4;
    startServer(options);
    // Four kept-alive connections from one address, each known to be open: it answered.
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawConnection>(port, "127.0.0.2"));
        ASSERT_TRUE(held.back()->send(FULL_REQUEST));
        ASSERT_EQ(statusOf(held.back()->receive(500)), 200) << i;
    }
    RawConnection fifth(port, "127.0.0.2");
    fifth.send(FULL_REQUEST);
    EXPECT_EQ(statusOf(fifth.receive(2000)), 503);
    RawConnection other(port, "127.0.0.3");
    other.send(FULL_REQUEST);
    EXPECT_EQ(statusOf(other.receive(500)), 200) << "another address is not held back";
}

TEST_F(SlowClientTest, TheListenBacklogIsANormalOne) {
    std::string command = "ss -ltnH 'sport = :" + std::to_string(port) + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    char line[512] = {};
    bool read = fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    if (!read) {
        GTEST_SKIP() << "ss cannot list sockets here";
    }
    char state[32];
    int recvQ = 0, backlog = 0;
    ASSERT_EQ(std::sscanf(line, "%31s %d %d", state, &recvQ, &backlog), 3) << line;
    EXPECT_GE(backlog, 128) << "a burst of connections is queued, not reset";
}
