// HTTP client and remoting connection against a loopback server on a background thread.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "platform/core/EventLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/RemotingConnection.h"
#include "platform/net/Url.h"

using namespace veluna;

namespace {

// Runs an HTTP server on its own thread for as long as the object lives. Route handlers run on the
// server's threads, so anything they share with a test must be atomic or left alone while requests
// run. The tests add their routes before they send the first request.
class LoopbackServer {
public:
    // Binding comes before the thread starts, so the port the system picked is known by the time
    // url() is used. The constructor returns only once the server is running, so a test cannot
    // send to it, or stop it, too early.
    LoopbackServer() {
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        // Stopping makes listen_after_bind return; without it the join would wait forever. The
        // join is needed as well, because destroying a thread that is still joinable ends the
        // program.
        _server.stop();
        _thread.join();
    }
    httplib::Server& server() { return _server; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(_port) + path;
    }

private:
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
};

// Gives each test a fresh loop and server. Clients and connections are created inside the test
// bodies, so they are destroyed before the loop they refer to and before the server they talk to.
struct Fixture : ::testing::Test {
    EventLoop loop{EventLoop::ClockMode::Virtual};
    LoopbackServer srv;
    void SetUp() override {
        srv.server().Get("/text", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("q=" + req.get_param_value("q"), "text/plain");
        });
        // Puts the content type in front of the body, so one comparison covers both.
        srv.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
        });
        srv.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("nope", "text/plain");
        });
        // The 1500 ms wait is longer than the limits tests set against it: a 300 ms total timeout
        // and a 100 ms drain.
        srv.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            res.set_content("late", "text/plain");
        });
        // The 4096 bytes exceed the 1024-byte reply limit that FailuresReachTheHandlerAsErrors
        // sets.
        srv.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(4096, 'b'), "text/plain");
        });
        // Acts as a small remoting service. It decodes the request with the same RemotingPacket
        // code the client uses, then picks a reply by the first message's target. The reply is
        // addressed to that message's response URI, which is how the connection can match it to
        // the waiting call.
        srv.server().Post("/gateway", [](const httplib::Request& req, httplib::Response& res) {
            auto d = RemotingPacket::decode(reinterpret_cast<const uint8_t*>(req.body.data()),
                                            req.body.size());
            if (!d.ok() || d.packet.messages.empty()) {
                res.set_content("not AMF", "text/plain");
                return;
            }
            const auto& m = d.packet.messages[0];
            RemotingPacket reply;
            if (m.targetUri == "S.fail")
                reply = RemotingPacket::response(m.responseUri,
                                                 AmfValue::object({{"code", AmfValue::text("E")}}),
                                                 RemotingPacket::Outcome::Status);
            else if (m.targetUri == "S.garbage") {
                res.set_content("\x00\x03\x00", "application/x-amf");
                return;
            } else reply = RemotingPacket::response(m.responseUri, m.body); // echoes the arguments
            auto bytes = reply.encode();
            // Built from the range of bytes, because AMF data contains zero bytes that would end a
            // C string.
            res.set_content(std::string(bytes.begin(), bytes.end()), "application/x-amf");
        });
    }
    // The limit turns a reply that never comes into a failed assertion instead of a test that
    // hangs.
    bool runUntil(const std::function<bool()>& done) { return loop.runUntil(done, 10000); }
};

} // namespace

TEST_F(Fixture, GetAndPostDeliverTextReplies) {
    HttpClient http(loop);
    HttpReply got, posted, unescaped;
    // The encoded value travels as a%20b%26c, so the server sees the "&" as part of q and not as
    // the start of another parameter.
    http.get(srv.url("/text?q=") + Url::encode("a b&c"), [&](const HttpReply& r) { got = r; });
    // An unescaped value with a space still travels; its "&" stays a separator.
    http.get(srv.url("/text?q=Summer Reds&x=1"), [&](const HttpReply& r) { unescaped = r; });
    http.post(srv.url("/echo"), {'x', 0, 'y'}, "application/octet-stream",
              [&](const HttpReply& r) { posted = r; });
    // The requests count as in flight as soon as they are made, before the loop has run.
    EXPECT_GT(loop.ioInFlight(), 0);
    ASSERT_TRUE(runUntil([&] { return http.inFlight() == 0; }));
    EXPECT_TRUE(got.ok()) << got.error;
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "q=a b&c");
    EXPECT_TRUE(unescaped.ok()) << unescaped.error;
    EXPECT_EQ(unescaped.body, "q=Summer Reds");
    EXPECT_TRUE(posted.ok()) << posted.error;
    // The length is given because the body holds a zero byte, where a plain literal would be cut
    // off: 24 characters of content type, the bar and 3 bytes make 28.
    EXPECT_EQ(posted.body, std::string("application/octet-stream|x\0y", 28));
    EXPECT_EQ(loop.ioInFlight(), 0);
}

// Bad URLs, refused connections, error statuses, timeouts and oversized replies must all arrive
// through the same handler, exactly once each. A URL that can be rejected without any network
// traffic is no exception.
TEST_F(Fixture, FailuresReachTheHandlerAsErrors) {
    HttpClient::Options quick;
    quick.totalTimeoutMs = 300;
    quick.maxReplyBytes = 1024;
    HttpClient http(loop, quick);
    struct Case {
        std::string url;
        const char* what;
    } cases[] = {
        {srv.url("/missing"), "HTTP status 404"}, {srv.url("/slow"), "timed out"},
        {srv.url("/big"), "larger than"},         {"http://127.0.0.1:1/closed", ""},
        {"file:///etc/passwd", "not an http"},    {"nonsense", "not an http"},
    };
    std::vector<HttpReply> replies(std::size(cases));
    // Counting per request shows a handler that runs twice, which the stored reply alone would
    // hide.
    std::vector<int> calls(std::size(cases), 0);
    // The index is captured by value, because the handlers run after this loop has finished.
    for (size_t i = 0; i < std::size(cases); ++i)
        http.get(cases[i].url, [&, i](const HttpReply& r) {
            replies[i] = r;
            ++calls[i];
        });
    // Waits for each request by itself. A plain total could reach its target with one handler
    // called twice and another never.
    ASSERT_TRUE(runUntil([&] {
        for (int c : calls)
            if (c == 0) return false;
        return true;
    }));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].url);
        EXPECT_EQ(calls[i], 1);
        EXPECT_FALSE(replies[i].ok());
        EXPECT_NE(replies[i].error.find(cases[i].what), std::string::npos) << replies[i].error;
    }
}

TEST_F(Fixture, PlainHttpReachesOnlyLoopbackAndNoRedirectLeadsToIt) {
    // A second loopback server stands for the plain-http host a redirect points at.
    LoopbackServer sink;
    std::atomic<int> reached{0};
    // This handler runs before routing, so a request to the sink is counted whatever its path or
    // method.
    sink.server().set_pre_routing_handler([&](const httplib::Request&, httplib::Response& res) {
        ++reached;
        res.set_content("taken", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    // The two statuses differ for a POST: 307 keeps the method and body, while clients commonly
    // turn a 302 into a GET. Neither may reach the target.
    for (int status : {302, 307}) {
        // The status is captured by value because the loop variable is gone when a request
        // arrives. The sink is captured by reference and outlives the client, which is declared
        // after it.
        srv.server().Post("/moved" + std::to_string(status),
                          [&, status](const httplib::Request&, httplib::Response& res) {
                              res.status = status;
                              res.set_header("Location", sink.url("/gateway"));
                          });
        srv.server().Get("/moved" + std::to_string(status),
                         [&, status](const httplib::Request&, httplib::Response& res) {
                             res.status = status;
                             // This target is not loopback, and the sink cannot count requests to
                             // it. The GET case is therefore judged by its failed reply alone.
                             res.set_header("Location", "http://192.0.2.1/brands");
                         });
    }
    HttpClient http(loop);
    struct Case {
        std::string url;
        bool post;
        const char* what;
    } cases[] = {
        {"http://192.0.2.1/amfphp/gateway.php", true, "plain http to a host that is not loopback"},
        {"http://veluna.example/api/", false, "plain http to a host that is not loopback"},
        {srv.url("/moved307"), true, ""},
        {srv.url("/moved302"), true, ""},
        {srv.url("/moved302"), false, ""},
    };
    std::vector<HttpReply> replies(std::size(cases));
    int answered = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto done = [&, i](const HttpReply& r) {
            replies[i] = r;
            ++answered;
        };
        if (cases[i].post) http.post(cases[i].url, {'g', 'u', 'i', 'd'}, "application/x-amf", done);
        else http.get(cases[i].url, done);
    }
    ASSERT_TRUE(runUntil([&] { return answered == int(std::size(cases)); }));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].url);
        EXPECT_FALSE(replies[i].ok());
        EXPECT_NE(replies[i].error.find(cases[i].what), std::string::npos) << replies[i].error;
    }
    // The sink is on loopback, so a client that followed the POST redirects would find a server
    // there and raise this count.
    EXPECT_EQ(reached.load(), 0) << "nothing was sent to the redirect's plain-http target";
}

TEST_F(Fixture, DestroyingTheClientCancelsItsHandlers) {
    bool called = false;
    {
        HttpClient http(loop);
        http.get(srv.url("/slow"), [&](const HttpReply&) { called = true; });
        // Gives the transfer time to start, so the client is destroyed in the middle of it.
        loop.runFor(20);
        http.get("bad", [&](const HttpReply&) { called = true; }); // its error is still queued
    }
    // The destructor must also take the cancelled requests off the loop's count, or code that
    // waits for the loop to become idle would never finish.
    EXPECT_EQ(loop.ioInFlight(), 0);
    // Turning the loop again gives a handler that was left in the queue the chance to run. The
    // flag is declared outside the inner block, so a late call would still be seen.
    loop.runFor(50);
    EXPECT_FALSE(called);
}

// Leaving the app: fire-and-forget requests go out without the loop turning; transfers that
// have a handler do not hold the caller, and a send that cannot finish in time is left.
TEST_F(Fixture, DrainCompletesSendsWithinItsLimit) {
    std::atomic<int> pings{0};
    srv.server().Get("/ping", [&](const httplib::Request&, httplib::Response& res) {
        ++pings;
        res.set_content("", "text/plain");
    });
    HttpClient http(loop);
    http.send(srv.url("/ping"));
    http.send(srv.url("/ping"));
    // The count covers requests made with send(). Those made with get() are left out, which is why
    // the next drain returns true while /slow is still running.
    EXPECT_EQ(http.unansweredSends(), 2u);
    EXPECT_TRUE(http.drain(2000));
    EXPECT_EQ(pings.load(), 2);
    EXPECT_EQ(http.unansweredSends(), 0u);

    bool called = false;
    http.get(srv.url("/slow"), [&](const HttpReply&) { called = true; });
    EXPECT_TRUE(http.drain(2000)); // nothing fire-and-forget is pending
    EXPECT_FALSE(called);

    http.send(srv.url("/slow"));
    // The server sleeps for 1500 ms, so 100 ms cannot be enough. The request stays counted as
    // unanswered after drain gives up.
    EXPECT_FALSE(http.drain(100));
    EXPECT_EQ(http.unansweredSends(), 1u);
}

TEST_F(Fixture, RemotingCallsRunTheirResultOrFaultStep) {
    RemotingConnection nc(loop);
    std::vector<std::string> codes;
    Subscription sub = nc.on(RemotingConnection::NET_STATUS,
                             [&](Event& e) { codes.push_back(e.data()["code"].toText()); });
    nc.setObjectEncoding(RemotingConnection::ObjectEncoding::Amf3);
    nc.connect(srv.url("/gateway"));
    AmfValue echoed, fault;
    int results = 0, faults = 0;
    nc.call(
        "S.echo", [&](const AmfValue& v) { echoed = v, ++results; },
        [&](const AmfValue&) { ++faults; }, std::string("guid"), "1574", 15,
        Value::list({Value("Brand")}));
    nc.call(
        "S.fail", [&](const AmfValue&) { ++results; },
        [&](const AmfValue& v) { fault = v, ++faults; });
    ASSERT_TRUE(runUntil([&] { return results + faults == 2; }));
    EXPECT_EQ(results, 1);
    EXPECT_EQ(echoed,
              AmfValue::array({AmfValue::text("guid"), AmfValue::text("1574"),
                               AmfValue::integer(15), AmfValue::array({AmfValue::text("Brand")})}));
    EXPECT_EQ(fault.member("code"), AmfValue::text("E"));
    EXPECT_TRUE(codes.empty());
}

TEST_F(Fixture, TransportAndDecodeFailuresAnnounceStatusCodes) {
    RemotingConnection nc(loop);
    std::vector<std::string> codes;
    Subscription sub = nc.on(RemotingConnection::NET_STATUS,
                             [&](Event& e) { codes.push_back(e.data()["code"].toText()); });
    std::vector<std::string> faultCodes;
    auto onFault = [&](const AmfValue& v) { faultCodes.push_back(v.member("code").text()); };
    nc.call("S.echo", nullptr, onFault); // before connect
    nc.connect(srv.url("/gateway"));
    nc.call("S.garbage", nullptr, onFault);
    nc.connect("http://127.0.0.1:1/gateway");
    nc.call("S.echo", nullptr, onFault);
    ASSERT_TRUE(runUntil([&] { return faultCodes.size() == 3; }));
    std::vector<std::string> expected = {
        "NetConnection.Call.Failed", "NetConnection.Call.BadVersion", "NetConnection.Call.Failed"};
    std::sort(codes.begin(), codes.end());
    std::sort(faultCodes.begin(), faultCodes.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(faultCodes, expected);
}

TEST(Url, EncodesHostsAndLoopback) {
    // A space becomes %20 and not a plus sign. Text outside ASCII is escaped byte by byte from its
    // UTF-8 form, so one accented letter gives two escapes.
    EXPECT_EQ(Url::encode("Select Bottom Nav Clear"), "Select%20Bottom%20Nav%20Clear");
    EXPECT_EQ(Url::encode("a&b=c/d?~._-"), "a%26b%3Dc%2Fd%3F~._-");
    EXPECT_EQ(Url::encode("\xc3\xa9"), "%C3%A9");
    EXPECT_EQ(Url::decode(Url::encode("x y&%z")), "x y&%z");
    // An escape that is cut short is kept as it stands.
    EXPECT_EQ(Url::decode("%4"), "%4");
    // Unlike encode, this works on a whole URL: separators and existing escapes stay, so %20 does
    // not turn into %2520.
    EXPECT_EQ(Url::escapeUnsafe("http://h/p?a=Select Nav&b=x%20y#f"),
              "http://h/p?a=Select%20Nav&b=x%20y#f");
    EXPECT_EQ(Url::escapeUnsafe("?a=\xc3\xa9\t\"<>\\^`{|}"),
              "?a=%C3%A9%09%22%3C%3E%5C%5E%60%7B%7C%7D");
    // The host comes back in lower case, without user name, port or IPv6 brackets. Loopback is
    // decided on the whole host, so a name that merely begins like a loopback address does not
    // count, and neither does the shortened numeric form.
    struct Case {
        const char* url;
        const char* scheme;
        const char* host;
        bool loopback;
    } cases[] = {
        {"https://www.veluna.example/api/x.php?a=1", "https", "www.veluna.example", false},
        {"http://127.0.0.1:8080/x", "http", "127.0.0.1", true},
        {"HTTP://LocalHost/x", "http", "localhost", true},
        {"http://[::1]:9/x", "http", "::1", true},
        {"http://user@127.0.0.2", "http", "127.0.0.2", true},
        {"http://127.0.0.1.evil.example/", "http", "127.0.0.1.evil.example", false},
        {"http://127.1/", "http", "127.1", false},
        {"no scheme", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(Url::scheme(c.url), c.scheme);
        EXPECT_EQ(Url::host(c.url), c.host);
        EXPECT_EQ(Url::isLoopbackHost(Url::host(c.url)), c.loopback);
    }
}
