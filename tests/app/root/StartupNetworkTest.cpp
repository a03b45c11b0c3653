// The start-up chain's network steps against gateways that misbehave on loopback: answers of the
// wrong type, no answer at all, and addresses that may not be used.
#include <gtest/gtest.h>
#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "app/MultiDevice.h"
#include "app/model/Model.h"
#include "app/utils/AMFPHP.h"
#include "app/view/View.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/net/RemotingPacket.h"
#include "support/TempDir.h"

using namespace veluna;

namespace {

// A gateway that answers every GetUserID with the same value.
class FakeGateway {
public:
    // Registers the handler, binds to a port the system picks, listens on a thread of its own and
    // returns only once the server is running, so a test can connect straight away.
    explicit FakeGateway(AmfValue answer) : _answer(std::move(answer)) {
        _server.Post(
            "/amfphp/gateway.php", [this](const httplib::Request& req, httplib::Response& res) {
                auto d = RemotingPacket::decode(reinterpret_cast<const uint8_t*>(req.body.data()),
                                                req.body.size());
                // A request that cannot be decoded gets status 400 and is not counted, so `calls`
                // holds only well-formed ones.
                if (!d.ok() || d.packet.messages.empty()) {
                    res.status = 400;
                    return;
                }
                // Counted on the server's thread and read on the test's, hence the atomic.
                ++calls;
                // The answer goes to the response address of the first message, by which the
                // client matches it to its call.
                auto bytes =
                    RemotingPacket::response(d.packet.messages[0].responseUri, _answer).encode();
                res.set_content(std::string(bytes.begin(), bytes.end()), "application/x-amf");
            });
        port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stopping comes first: the thread sits in listen_after_bind until then, and joining it
    // earlier would wait forever.
    ~FakeGateway() {
        _server.stop();
        _thread.join();
    }
    std::atomic<int> calls{0};
    int port = 0;

private:
    AmfValue _answer;
    httplib::Server _server;
    std::thread _thread;
};

// A port that takes connections into its backlog and never answers them.
class HungGateway {
public:
    // The address is zeroed, so the port is 0 and the system picks a free one, which getsockname
    // then reads back. Nothing ever calls accept: the kernel completes the connection from the
    // backlog, so the client connects and then waits for an answer.
    HungGateway() {
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(_fd, 16);
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &len);
        // The socket address holds the port in network byte order.
        port = ntohs(a.sin_port);
    }
    ~HungGateway() { ::close(_fd); }
    int port = 0;

private:
    int _fd = -1;
};

struct StartupNetwork : ::testing::Test {
    test::TempDir dir;
    // Built from `dir`, so it has to be declared after it.
    std::string configs = dir.path() + "/configs";
    std::unique_ptr<HeadlessBackend> backend;
    std::shared_ptr<MultiDevice> root;

    void SetUp() override {
        std::filesystem::copy(VELUNA_SOURCE_DIR "/configs", configs,
                              std::filesystem::copy_options::recursive);
        // The AMFPHP instance is shared by the whole process, so a connection from an earlier test
        // would still be there and would upset the check that none was made.
        AMFPHP::getInstance().connection.reset();
    }
    // Also called by the looping tests at the end of a round and then once more by the framework,
    // so it must bear being repeated. Resetting an empty pointer does nothing.
    void TearDown() override {
        root.reset();
        backend.reset();
        AMFPHP::getInstance().connection.reset();
    }
    // Writes both files into the copied folder and has to run before boot. One number serves as
    // connect and total timeout, and the catalogue address is written only if one is given.
    void configure(const std::string& gateway, long totalTimeoutMs = 30000,
                   const std::string& catalogue = "") {
        std::ofstream(configs + "/Veluna/xml/amf.xml")
            << "<config><amf attribute=\"AMFPHPGateway\" value=\"" << gateway << "\"/>"
            << "<amf attribute=\"KRAMF\" value=\"Veluna\"/></config>";
        std::ofstream out(configs + "/deployment.xml");
        out << "<config><setting attribute=\"connectTimeoutMs\" value=\"" << totalTimeoutMs
            << "\"/><setting attribute=\"totalTimeoutMs\" value=\"" << totalTimeoutMs << "\"/>";
        if (!catalogue.empty())
            out << "<setting attribute=\"catalogueURL\" value=\"" << catalogue << "\"/>";
        out << "</config>";
    }
    // Passes no store database, as these tests look only at the network steps.
    void boot() {
        backend = std::make_unique<HeadlessBackend>(*DeviceProfile::find("iphone5"));
        backend->start({[this](Stage& stage) {
                            root = MultiDevice::create(stage, {configs, nullptr});
                            return root;
                        },
                        nullptr});
    }
    // Runs the loop until an alert is up or the time is over. Gives null in the second case, so
    // callers assert on the result before using it.
    const NativeAlert* waitForAlert(double ms) {
        backend->loop().runUntil([&] { return backend->device().currentAlert() != nullptr; }, ms);
        return backend->device().currentAlert();
    }
    // The path must be the one FakeGateway serves.
    static std::string local(int port) {
        return "http://127.0.0.1:" + std::to_string(port) + "/amfphp/gateway.php";
    }
};

} // namespace

// The id has to be the first element of a list, and further elements are ignored. A double is
// accepted if it is whole, as for 3.0e9, which does not fit 32 bits. 1e300 is whole too, but
// beyond 64 bits. Text, true and a number outside a list are refused without conversion.
TEST(UserIDAnswer, OnlyAPositiveWholeNumberIsAUserID) {
    using V = Value;
    struct Case {
        const char* what;
        Value answer;
        std::optional<int64_t> id;
    } cases[] = {
        {"[42]", V::list({V(int64_t(42))}), 42},
        {"a large id as a double", V::list({V(3.0e9)}), 3000000000},
        {"extra elements", V::list({V(int64_t(7)), V("x")}), 7},
        {"text", V("12"), std::nullopt},
        {"[text]", V::list({V("12")}), std::nullopt},
        {"null", V(nullptr), std::nullopt},
        {"[null]", V::list({V(nullptr)}), std::nullopt},
        {"[]", V::list({}), std::nullopt},
        {"object", V::dict({{"id", V(int64_t(3))}}), std::nullopt},
        {"bare number", V(int64_t(12)), std::nullopt},
        {"[0]", V::list({V(int64_t(0))}), std::nullopt},
        {"[-1]", V::list({V(int64_t(-1))}), std::nullopt},
        {"[1.5]", V::list({V(1.5)}), std::nullopt},
        {"[1e300]", V::list({V(1e300)}), std::nullopt},
        {"[NaN]", V::list({V(std::nan(""))}), std::nullopt},
        {"[true]", V::list({V(true)}), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MultiDevice::userIDFrom(c.answer), c.id) << c.what;
    }
}

TEST_F(StartupNetwork, WrongTypedUserIDAnswersAreRetriedThenAlerted) {
    using A = AmfValue;
    struct Case {
        const char* what;
        AmfValue answer;
    } cases[] = {
        {"text", A::text("12")},
        {"null", A::null()},
        {"[null]", A::array({A::null()})},
        {"[]", A::array({})},
        {"object", A::object({{"userID", A::integer(5)}})},
        {"1e300", A::real(1e300)},
        {"[NaN]", A::array({A::real(std::numeric_limits<double>::quiet_NaN())})},
        {"1 MB text", A::array({A::text(std::string(1 << 20, '7'))})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New for each row, so its count starts at 0. TearDown at the end of the round releases
        // the application before this server is stopped.
        FakeGateway gateway(c.answer);
        configure(local(gateway.port), 5000);
        boot();
        const NativeAlert* alert = waitForAlert(20000);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title, MultiDevice::CONNECTION_TITLE);
        // A wrong type is treated like a failed call: the request is repeated, and the alert comes
        // only after the last attempt. The constant counts all attempts, including the first.
        EXPECT_EQ(gateway.calls.load(), MultiDevice::USER_ID_RETRIES);
        EXPECT_FALSE(root->myView());
        // Still the value for no user, so nothing of the bad answer has reached the model.
        EXPECT_EQ(root->myModel()->userID, -1);
        TearDown();
    }
}

TEST_F(StartupNetwork, AHungGatewayIsAlertedWithinTheDeploymentTimeouts) {
    HungGateway gateway;
    const long timeoutMs = 1000;
    configure(local(gateway.port), timeoutMs);
    boot();
    // The clock starts after this, so reading the files does not count towards the bound.
    backend->loop().runFor(100); // configuration read
    const double start = backend->loop().now();
    const NativeAlert* alert = waitForAlert(15000);
    ASSERT_TRUE(alert) << "no alert after 15 s";
    EXPECT_EQ(alert->title, MultiDevice::CONNECTION_TITLE);
    // Three attempts of at most the total timeout each, and the waits between them.
    double bound =
        MultiDevice::USER_ID_RETRIES * timeoutMs + 3 * MultiDevice::USER_ID_RETRY_DELAY_MS + 2000;
    // With a timeout of 1000 ms, three attempts take up to 3000 ms. Three delays and 2000 ms of
    // slack are added. A chain that waited for some longer timeout of its own would go over this.
    EXPECT_LT(backend->loop().now() - start, bound);
}

// Plain http is accepted on loopback, as the other tests use it. The rows cover a host name, an
// address outside loopback, and a scheme that is refused even on loopback.
TEST_F(StartupNetwork, APlainHttpGatewayOnAnotherHostIsRefusedOnScreen) {
    for (const char* gateway : {"http://gateway.veluna.example/amfphp/gateway.php",
                                "http://192.0.2.1:8080/amfphp/gateway.php", "ftp://127.0.0.1/g"}) {
        SCOPED_TRACE(gateway);
        configure(gateway);
        boot();
        const NativeAlert* alert = waitForAlert(3000);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title, MultiDevice::CONFIG_ERROR_TITLE);
        // The message has to name the file, so that whoever reads it knows where the address comes
        // from.
        EXPECT_NE(alert->message.find("amf.xml"), std::string::npos) << alert->message;
        EXPECT_EQ(root->startupError().rfind("amf.xml: ", 0), 0u) << root->startupError();
        EXPECT_FALSE(AMFPHP::getInstance().connection) << "no connection was made";
        // Clears the shared connection as well, so the next row's check starts from none.
        TearDown();
    }
}

TEST_F(StartupNetwork, APlainHttpDeploymentHostIsSaidWithTheConfigurationAlert) {
    FakeGateway gateway(AmfValue::array({AmfValue::integer(5)}));
    configure(local(gateway.port), 5000, "http://catalogue.veluna.example");
    boot();
    const NativeAlert* alert = waitForAlert(3000);
    ASSERT_TRUE(alert) << "the shipped hosts were used in silence";
    EXPECT_EQ(alert->title, MultiDevice::CONFIG_ERROR_TITLE);
    EXPECT_NE(alert->message.find("deployment.xml"), std::string::npos) << alert->message;
    EXPECT_NE(alert->message.find("catalogueURL"), std::string::npos) << alert->message;
    EXPECT_EQ(root->startupError().rfind("deployment.xml: ", 0), 0u) << root->startupError();
    EXPECT_EQ(gateway.calls.load(), 0) << "nothing was sent before the user was told";
}

TEST_F(StartupNetwork, TheSplashStaysUntilTheMainViewIsThere) {
    FakeGateway gateway(AmfValue::array({AmfValue::integer(5)}));
    HungGateway brands; // the brand list never comes: the view starts after the timeout
    // The user id comes from a working gateway and the brand list from one that never answers,
    // which holds the chain between those two steps for the 1500 ms timeout.
    configure(local(gateway.port), 1500, "http://127.0.0.1:" + std::to_string(brands.port));
    boot();
    ASSERT_TRUE(backend->loop().runUntil([&] { return root->myModel()->userID == 5; }, 5000));
    // 500 ms is well within that timeout, so the brand request is still open: there must be no
    // view yet, and the splash must still cover the screen.
    backend->loop().runFor(500);
    EXPECT_FALSE(root->myView());
    EXPECT_TRUE(root->splash()) << "nothing but a blank screen while the brands load";
    // Once the timeout has passed, the view starts without the brands. The splash must be gone by
    // the time the view exists.
    ASSERT_TRUE(backend->loop().runUntil([&] { return root->myView() != nullptr; }, 5000));
    EXPECT_FALSE(root->splash());
}

namespace {
// Reads the model when the main view's tree is torn down, as the top bar's destructor does. With
// the model gone first, the sanitizer configuration reports the read as a use after free.
class TeardownProbe : public Node {
public:
    TeardownProbe(const Model* model, size_t* brandsSeen)
        : _model(model), _brandsSeen(brandsSeen) {}
    ~TeardownProbe() override { *_brandsSeen = _model->brands.size(); }
    const char* typeName() const override { return "TeardownProbe"; }

private:
    const Model* _model;
    size_t* _brandsSeen;
};
} // namespace

TEST_F(StartupNetwork, TheScreensGoBeforeTheModelTheyHold) {
    FakeGateway gateway(AmfValue::array({AmfValue::integer(5)}));
    HungGateway brands;
    configure(local(gateway.port), 1000, "http://127.0.0.1:" + std::to_string(brands.port));
    boot();
    ASSERT_TRUE(backend->loop().runUntil([&] { return root->myView() != nullptr; }, 8000));
    root->myModel()->brands = {"A", "B"};
    size_t brandsSeen = 0;
    root->myView()->addChild(std::make_shared<TeardownProbe>(root->myModel(), &brandsSeen));
    root.reset();
    backend.reset();
    EXPECT_EQ(brandsSeen, 2u);
}
