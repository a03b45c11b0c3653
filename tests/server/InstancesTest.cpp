// Several veluna-server instances on one PostgreSQL database and one uploads folder: what one
// answers, the others answer alike; and the database going away while serving.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "server/CatalogStore.h"
#include "support/ServerTestSupport.h"

using namespace veluna;
using namespace veluna::test;
using A = AmfValue;

namespace {

// An instance on an ephemeral loopback port.
struct Instance {
    std::unique_ptr<server::VelunaServer> server;
    int port = 0;

    bool start(server::ServerOptions options, std::string& error) {
        options.listen = "127.0.0.1:0";
        server = std::make_unique<server::VelunaServer>(std::move(options));
        if (!server->open(error)) {
            return false;
        }
        server->start();
        port = server->port(server::VelunaServer::CATALOG);
        return true;
    }
    ~Instance() {
        if (server) {
            server->stop();
        }
    }

    std::optional<RemotingMessage> call(const std::string& method, std::vector<AmfValue> args) {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(10, 0);
        auto bytes = RemotingPacket::request("Veluna.KRDataAccess." + method, "/1", std::move(args))
                         .encode();
        auto res = client.Post("/amfphp/gateway.php", std::string(bytes.begin(), bytes.end()),
                               "application/x-amf");
        if (!res || res->status != 200) {
            return std::nullopt;
        }
        auto decoded = RemotingPacket::decode(
            reinterpret_cast<const std::uint8_t*>(res->body.data()), res->body.size());
        if (!decoded.ok() || decoded.packet.messages.size() != 1) {
            return std::nullopt;
        }
        return decoded.packet.messages[0];
    }
    std::int64_t userId(const std::string& guid) {
        auto m = call("GetUserID", {A::text(guid), A::text("1574")});
        return m && m->targetUri == "/1/onResult" && m->body.elements().size() == 1
                   ? static_cast<std::int64_t>(m->body.elements()[0].number())
                   : -1;
    }
};

std::vector<AmfValue> lipstick(std::uint32_t colour) {
    return ServerFixture::matchArgs("Lipstick", colour);
}

// The answer's shades as "colour id@distance" text, for comparing instances.
std::string matchText(const std::optional<RemotingMessage>& m) {
    if (!m) {
        return "no answer";
    }
    std::string out;
    for (const AmfValue& rec : m->body.elements()) {
        out += std::to_string(static_cast<std::int64_t>(rec.elements()[4].number())) + "@" +
               std::to_string(rec.elements()[7].number()) + " ";
    }
    return out;
}

class InstancesTest : public ::testing::Test {
protected:
    void SetUp() override {
        PgCluster& cluster = PgCluster::shared();
        if (PgCluster::missing(cluster)) {
            GTEST_SKIP() << "no PostgreSQL cluster";
        }
        options.dbPath = cluster.freshDatabase();
        ASSERT_FALSE(options.dbPath.empty());
        options.uploadsDir = dir.file("uploads");
        options.catalogCheckMs = 0; // compare the catalogue version on every call
        options.metricsPerSecond = 1e6;
        options.metricsBurst = 1e6;
        // Two instances starting at once: one seeds, both serve the same catalogue.
        std::string errorA, errorB;
        std::thread other([&] { startedB = b.start(options, errorB); });
        startedA = a.start(options, errorA);
        other.join();
        ASSERT_TRUE(startedA) << errorA;
        ASSERT_TRUE(startedB) << errorB;
    }

    TempDir dir;
    server::ServerOptions options;
    Instance a, b;
    bool startedA = false, startedB = false;
};

} // namespace

TEST_F(InstancesTest, TheAppSeesTheSameUserAndCatalogueOnEitherInstance) {
    std::int64_t id = a.userId("flow-guid");
    ASSERT_GT(id, 0);
    EXPECT_EQ(b.userId("flow-guid"), id);
    for (std::uint32_t colour : {0x81202Cu, 0xD9A982u, 0x5A3825u}) {
        std::string onA = matchText(a.call("GetMatchingColors", lipstick(colour)));
        EXPECT_EQ(matchText(b.call("GetMatchingColors", lipstick(colour))), onA);
        EXPECT_NE(onA, "") << "the seed has lipsticks near " << colour;
    }
    auto shadeA = a.call("GetColorFromID", {A::integer(10001)});
    auto shadeB = b.call("GetColorFromID", {A::integer(10001)});
    ASSERT_TRUE(shadeA && shadeB);
    EXPECT_EQ(shadeA->body.elements()[0].text(), shadeB->body.elements()[0].text());

    // An upload taken by one instance is served by the other, from the shared folder.
    cv::Mat img(64, 48, CV_8UC3, cv::Scalar(40, 32, 129));
    std::vector<std::uint8_t> bytes;
    cv::imencode(".jpg", img, bytes);
    std::string body(bytes.begin(), bytes.end());
    httplib::Client ca("127.0.0.1", a.port), cb("127.0.0.1", b.port);
    auto up = ca.Post("/services/Rest_VS/index.php?prod&method=krx.user.uploadImages&userID=" +
                          std::to_string(id) +
                          "&imageType=user_scout&fileType=jpg&appID=1574&guid=flow-guid"
                          "&parentImgID=-1",
                      body, "application/octet-stream");
    ASSERT_TRUE(up);
    auto at = up->body.find("/uploads/");
    ASSERT_NE(at, std::string::npos) << up->body;
    std::string name = up->body.substr(at, 9 + 36);
    auto back = cb.Get(name);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, 200);
    EXPECT_EQ(back->body, body);
}

TEST_F(InstancesTest, ConcurrentGetUserIdForOneGuidGivesOneId) {
    constexpr int GUIDS = 40;
    std::vector<std::int64_t> onA(GUIDS), onB(GUIDS);
    std::thread ta([&] {
        for (int g = 0; g < GUIDS; ++g) {
            onA[g] = a.userId("same-moment-" + std::to_string(g));
        }
    });
    std::thread tb([&] {
        for (int g = 0; g < GUIDS; ++g) {
            onB[g] = b.userId("same-moment-" + std::to_string(g));
        }
    });
    ta.join();
    tb.join();
    EXPECT_EQ(onA, onB);
    EXPECT_EQ(std::set<std::int64_t>(onA.begin(), onA.end()).size(), std::size_t(GUIDS));
    EXPECT_EQ(std::count(onA.begin(), onA.end(), -1), 0);
}

TEST_F(InstancesTest, ReportsThroughBothInstancesAppearOnceEach) {
    httplib::Client ca("127.0.0.1", a.port), cb("127.0.0.1", b.port);
    for (int i = 0; i < 30; ++i) {
        httplib::Client& c = i % 2 ? cb : ca;
        auto res = c.Get("/kestrin/?&action=report-" + std::to_string(i) + "&pageName=Main");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
    }
    std::string error;
    auto store = server::openStore(options.dbPath, error);
    ASSERT_TRUE(store) << error;
    std::map<std::string, int> seen;
    for (const auto& r : store->reports()) {
        ++seen[r.report.values[0].value_or("")];
    }
    ASSERT_EQ(seen.size(), 30u);
    for (const auto& [action, count] : seen) {
        EXPECT_EQ(count, 1) << action;
    }
}

TEST_F(InstancesTest, AnImportThroughOneIsServedByAll) {
    std::string before = matchText(b.call("GetMatchingColors", lipstick(0x81202C)));
    catalog::CatalogShade s;
    s.colorId = 777;
    s.productViewId = 1;
    s.productType = catalog::TYPE_LIPSTICK;
    s.brand = "Imported";
    s.productLine = "Line";
    s.shadeName = "Only";
    s.color = 0x81202C;
    std::string error;
    auto store = server::openStore(options.dbPath, error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->replaceShades({s}, error)) << error;
    for (Instance* i : {&a, &b}) {
        std::string after = matchText(i->call("GetMatchingColors", lipstick(0x81202C)));
        EXPECT_EQ(after.rfind("777@", 0), 0u) << after;
        EXPECT_NE(after, before);
        httplib::Client c("127.0.0.1", i->port);
        auto brands = c.Get("/api/get_filter_brands.php?product=Veluna");
        ASSERT_TRUE(brands);
        EXPECT_EQ(nlohmann::json::parse(brands->body)["brands"], nlohmann::json({"Imported"}));
    }
}

// The database stops as a crash would while two instances take usage reports, and starts again:
// every report that got its answer is stored, the others were refused with 503, and both
// instances serve again without a restart. Its own cluster, since it is stopped.
TEST(InstancesDatabaseLoss, EveryAcknowledgedWriteSurvivesAndServingResumes) {
    PgCluster cluster;
    if (PgCluster::missing(cluster)) {
        GTEST_SKIP() << "no PostgreSQL cluster";
    }
    TempDir dir;
    server::ServerOptions options;
    options.dbPath = cluster.freshDatabase();
    ASSERT_FALSE(options.dbPath.empty());
    options.uploadsDir = dir.file("uploads");
    options.metricsPerSecond = 1e6;
    options.metricsBurst = 1e6;
    Instance a, b;
    std::string error;
    ASSERT_TRUE(a.start(options, error)) << error;
    ASSERT_TRUE(b.start(options, error)) << error;

    std::mutex mutex;
    std::set<std::string> acknowledged;
    std::map<int, int> statuses;
    std::atomic<int> afterRestart{0};
    std::atomic<bool> restarted{false}, stop{false};
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&, t] {
            httplib::Client c("127.0.0.1", t % 2 ? b.port : a.port);
            c.set_read_timeout(10, 0);
            for (int i = 0; i < 100000 && !stop; ++i) {
                std::string action = "w" + std::to_string(t) + "-" + std::to_string(i);
                auto res = c.Get("/kestrin/?&action=" + action);
                std::lock_guard lock(mutex);
                ++statuses[res ? res->status : 0];
                if (res && res->status == 200) {
                    acknowledged.insert(action);
                    if (restarted) {
                        ++afterRestart;
                    }
                }
            }
        });
    }
    auto waitFor = [&](auto done) {
        for (int i = 0; i < 3000 && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    };
    auto count = [&](int status) {
        std::lock_guard lock(mutex);
        return statuses[status];
    };
    EXPECT_TRUE(waitFor([&] { return count(200) >= 100; }));
    ASSERT_TRUE(cluster.stop(true));
    EXPECT_TRUE(waitFor([&] { return count(503) >= 20; })) << "writes are refused meanwhile";
    ASSERT_TRUE(cluster.restart());
    restarted = true;
    EXPECT_TRUE(waitFor([&] { return afterRestart >= 100; })) << "serving resumes";
    stop = true;
    for (auto& t : senders) {
        t.join();
    }
    for (const auto& [status, n] : statuses) {
        EXPECT_TRUE(status == 200 || status == 503) << n << " answers of status " << status;
    }

    auto store = server::openStore(options.dbPath, error);
    ASSERT_TRUE(store) << error;
    std::set<std::string> stored;
    for (const auto& r : store->reports()) {
        EXPECT_TRUE(stored.insert(r.report.values[0].value_or("")).second) << "stored twice";
    }
    for (const std::string& action : acknowledged) {
        EXPECT_TRUE(stored.count(action)) << action << " was acknowledged and is lost";
    }
    // Each instance answers again on its own.
    for (Instance* i : {&a, &b}) {
        httplib::Client c("127.0.0.1", i->port);
        auto res = c.Get("/kestrin/?&action=after");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_GT(i->userId("after-guid"), 0);
    }
}

// On a shared uploads folder another instance may have written an upload it has not recorded
// yet: a starting instance removes only orphans old enough to be a crash's leftovers.
TEST(InstancesSharedUploads, AStartingInstanceRemovesOnlyOldOrphans) {
    PgCluster& cluster = PgCluster::shared();
    if (PgCluster::missing(cluster)) {
        GTEST_SKIP() << "no PostgreSQL cluster";
    }
    TempDir dir;
    server::ServerOptions options;
    options.dbPath = cluster.freshDatabase();
    ASSERT_FALSE(options.dbPath.empty());
    options.uploadsDir = dir.file("uploads");
    std::filesystem::create_directories(options.uploadsDir);
    const std::filesystem::path up(options.uploadsDir);
    const std::string young = "0123456789abcdef0123456789abcdef.jpg";
    const std::string old = "fedcba9876543210fedcba9876543210.jpg";
    for (const std::string& name : {young, young + ".part", old, old + ".part"}) {
        std::ofstream(up / name) << "bytes";
    }
    auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(up / old, anHourAgo);
    std::filesystem::last_write_time(up / (old + ".part"), anHourAgo);

    Instance a;
    std::string error;
    ASSERT_TRUE(a.start(options, error)) << error;
    EXPECT_TRUE(std::filesystem::exists(up / young));
    EXPECT_TRUE(std::filesystem::exists(up / (young + ".part")));
    EXPECT_FALSE(std::filesystem::exists(up / old));
    EXPECT_FALSE(std::filesystem::exists(up / (old + ".part")));
}
