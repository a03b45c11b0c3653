// Slow and greedy clients against the server's connection limits, all on loopback: clients
// stand for several machines by connecting from different 127.0.0.x addresses.
#include <atomic>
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
// A reply of about 70 KB.
const std::string PICTURE_REQUEST = "GET /catalog/panel_default_1.jpg HTTP/1.1\r\nHost: a\r\n\r\n";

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
    // `count` connections over `addresses` addresses that each ask for `pipelined` pictures at
    // once and then read 1 KB every 200 ms (a reader that keeps every write waiting once the
    // server's send buffer, a few MB on loopback, is full).
    struct SlowReaders {
        std::vector<std::unique_ptr<RawConnection>> connections;
        std::atomic<bool> stop{false};
        std::thread trickle;
        ~SlowReaders() {
            stop = true;
            if (trickle.joinable()) {
                trickle.join();
            }
        }
    };
    std::unique_ptr<SlowReaders> slowReaders(int count, int addresses, int pipelined) {
        auto out = std::make_unique<SlowReaders>();
        std::string requests;
        for (int i = 0; i < pipelined; ++i) {
            requests += PICTURE_REQUEST;
        }
        for (int i = 0; i < count; ++i) {
            out->connections.push_back(std::make_unique<RawConnection>(
                port, "127.0.0." + std::to_string(2 + i % addresses), 4096));
            EXPECT_TRUE(out->connections.back()->send(requests)) << i;
        }
        out->trickle = std::thread([r = out.get()] {
            while (!r->stop) {
                for (auto& c : r->connections) {
                    c->drain(1024);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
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

TEST_P(SlowClientTest, NormalCallsAreServedWhileSlowConnectionsAreOpen) {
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

TEST_P(SlowClientTest, WhenEveryWorkerIsTakenTheSlowestRequestsMakeRoom) {
    server::ServerOptions options;
    options.threads = 2;
    options.reserveWorkers = 0;
    startServer(options);
    auto slow = slowConnections(6, 6);
    EXPECT_LT(normalCall(), 5.0) << "served once a request over a second old was cut";
}

TEST_P(SlowClientTest, WhenEveryWorkerIsTakenTheSlowestReadersMakeRoom) {
    server::ServerOptions options;
    options.threads = 2;
    options.reserveWorkers = 0;
    options.replyTimeoutMs = 60000; // only the cut to make room can free a worker here
    startServer(options);
    auto readers = slowReaders(4, 2, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (int i = 0; i < 3; ++i) {
        EXPECT_LT(normalCall(), 3.0) << "call " << i;
    }
}

TEST_P(SlowClientTest, RepliesReadSlowlyAreCutAtTheirDeadline) {
    server::ServerOptions options;
    options.replyTimeoutMs = 1000;
    options.minReplyBytesPerSecond = 1L << 30; // the deadline is the second alone
    startServer(options);
    auto start = Clock::now();
    auto readers = slowReaders(1, 1, 200);
    RawConnection& slow = *readers->connections[0];
    bool cut = false;
    while (!cut && secondsSince(start) < 8) {
        cut = !slow.drain(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    double took = secondsSince(start);
    EXPECT_TRUE(cut) << "still open after " << took << " s";
    EXPECT_GE(took, 0.8);
    EXPECT_LT(took, 4.0) << "the pipelined replies share one budget";

    // A reader at loopback speed gets every one of the same pipelined replies.
    RawConnection quick(port);
    std::string requests;
    for (int i = 0; i < 50; ++i) {
        requests += PICTURE_REQUEST;
    }
    ASSERT_TRUE(quick.send(requests));
    std::string replies = quick.receive(1000);
    std::size_t count = 0;
    for (std::size_t at = replies.find("HTTP/1.1 200"); at != std::string::npos;
         at = replies.find("HTTP/1.1 200", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 50u);
}

TEST_P(SlowClientTest, RequestsThatTrickleAreCutAtTheirDeadline) {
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

TEST_P(SlowClientTest, OneAddressKeepsAtMostItsShareOfSlowRequests) {
    server::ServerOptions options;
    options.maxClientConnections = 4;
    startServer(options);
    // Six slow requests from one address: once all are slow, the two oldest are cut.
    auto slow = slowConnections(4, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    auto younger = slowConnections(2, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    int open = 0;
    for (auto& c : slow) {
        open += !c->closedWithin(0);
    }
    EXPECT_EQ(open, 2) << "the oldest go first";
    EXPECT_FALSE(younger[0]->closedWithin(0) || younger[1]->closedWithin(0));
    // Other users behind that address are not shut out by its slow ones.
    RawConnection another(port, "127.0.0.2");
    another.send(FULL_REQUEST);
    EXPECT_EQ(statusOf(another.receive(300)), 200);
    // A burst of more fresh requests than its share at once is refused.
    auto burst = slowConnections(4, 1);
    // Once the server has them all on workers, well within the second that makes them fresh.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RawConnection fifth(port, "127.0.0.2");
    fifth.send(FULL_REQUEST);
    EXPECT_EQ(statusOf(fifth.receive(2000)), 503);
    RawConnection other(port, "127.0.0.3");
    other.send(FULL_REQUEST);
    EXPECT_EQ(statusOf(other.receive(300)), 200) << "another address is not held back";
}

TEST_P(SlowClientTest, TheListenBacklogIsANormalOne) {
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

INSTANTIATE_TEST_SUITE_P(Stores, SlowClientTest, VELUNA_EVERY_STORE);
