// Several veluna-server instances on one PostgreSQL database and one uploads folder: what one
// answers, the others answer alike; and the database going away while serving.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "server/CatalogStore.h"
#include "support/ServerTestSupport.h"

using namespace veluna;
using namespace veluna::test;
using A = AmfValue;
using Clock = std::chrono::steady_clock;

namespace {

// An instance on an ephemeral loopback port.
struct Instance {
    // Null until start is called, which the destructor allows for.
    std::unique_ptr<server::VelunaServer> server;
    int port = 0;

    bool start(server::ServerOptions options, std::string& error) {
        options.listen = "127.0.0.1:0";
        server = std::make_unique<server::VelunaServer>(std::move(options));
        if (Expected<void> opened = server->open(); !opened) {
            error = opened.error();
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

    // Opens a new connection for each call. Gives nothing when there is no reply, a status other
    // than 200, or anything but one decodable message; a fault is still returned as a message, so
    // callers must look at its address.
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
    // Folds each kind of failure into -1: no answer, a fault, or a result of the wrong size.
    // Callers can then simply ask for an id above 0.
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
        // Kept apart from the empty text, which stands for an answer without matches.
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
        // A new database for each test, so ids, reports and imports from one test are not seen by
        // the next.
        options.dbPath = cluster.freshDatabase();
        ASSERT_FALSE(options.dbPath.empty());
        options.uploadsDir = dir.file("uploads");
        options.catalogCheckMs = 0; // compare the catalogue version on every call
        // The limits on reports are set so high that a test's quick burst of them is not refused.
        options.metricsPerSecond = 1e6;
        options.metricsBurst = 1e6;
        // Two instances starting at once: one seeds, both serve the same catalogue.
        std::string errorA, errorB;
        // Instance b starts on its own thread while a starts on this one. Its flag and error text
        // are read only after the join, so they need no lock.
        std::thread other([&] { startedB = b.start(options, errorB); });
        startedA = a.start(options, errorA);
        other.join();
        ASSERT_TRUE(startedA) << errorA;
        ASSERT_TRUE(startedB) << errorB;
    }

    // Members are destroyed in reverse order, so both instances stop before the folder they write
    // to is given up.
    TempDir dir;
    server::ServerOptions options;
    Instance a, b;
    bool startedA = false, startedB = false;
};

} // namespace

TEST_F(InstancesTest, TheAppSeesTheSameUserAndCatalogueOnEitherInstance) {
    std::int64_t id = a.userId("flow-guid");
    ASSERT_GT(id, 0);
    // The id was created through a; b has not seen this guid before and must find it in the
    // database.
    EXPECT_EQ(b.userId("flow-guid"), id);
    for (std::uint32_t colour : {0x81202Cu, 0xD9A982u, 0x5A3825u}) {
        std::string onA = matchText(a.call("GetMatchingColors", lipstick(colour)));
        EXPECT_EQ(matchText(b.call("GetMatchingColors", lipstick(colour))), onA);
        // Two empty answers would also be equal, so this makes sure that there was something to
        // compare.
        EXPECT_NE(onA, "") << "the seed has lipsticks near " << colour;
    }
    auto shadeA = a.call("GetColorFromID", {A::integer(10001)});
    auto shadeB = b.call("GetColorFromID", {A::integer(10001)});
    ASSERT_TRUE(shadeA && shadeB);
    EXPECT_EQ(shadeA->body.elements()[0].text(), shadeB->body.elements()[0].text());

    // An upload taken by one instance is served by the other, from the shared folder.
    cv::Mat img(64, 48, CV_8UC3, cv::Scalar(40, 32, 129));
    // The picture is encoded in memory and kept as text, so that the download can be compared with
    // it byte for byte.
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
    // Takes the path out of the reply: 9 characters for "/uploads/" and 36 for the file name,
    // which is 32 hexadecimal digits and ".jpg".
    std::string name = up->body.substr(at, 9 + 36);
    auto back = cb.Get(name);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, 200);
    EXPECT_EQ(back->body, body);
}

TEST_F(InstancesTest, ConcurrentGetUserIdForOneGuidGivesOneId) {
    // Both threads go through the same guids in the same order, so the two instances often ask for
    // one new guid at nearly the same time, when both could try to create it.
    constexpr int GUIDS = 40;
    std::vector<std::int64_t> onA(GUIDS), onB(GUIDS);
    std::thread ta([&] {
        for (int g = 0; g < GUIDS; ++g) {
            // Each thread writes only to its own vector, and the vectors are read after the joins.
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
    // 40 guids must give 40 different ids. One failed call, being -1, would still count as a
    // distinct value, hence the separate check for -1 below.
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
    auto store = server::openStore(options.dbPath);
    ASSERT_TRUE(store) << store.error();
    std::map<std::string, int> seen;
    for (const auto& r : (*store)->reports()) {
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
    auto store = server::openStore(options.dbPath);
    ASSERT_TRUE(store) << store.error();
    Expected<void> replaced = (*store)->replaceShades({s});
    ASSERT_TRUE(replaced) << replaced.error();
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

namespace {

// A kind of write that the app has acknowledged, for the database-loss runs.
struct WriteKind {
    const char* name;
    // Sends write `key`; its status (0: no answer) and whether it was acknowledged.
    std::function<bool(httplib::Client&, const std::string& key, int& status)> send;
    // The keys of the writes the store holds, each as often as it holds it.
    std::function<std::multiset<std::string>(server::Store&)> stored;
    // What else must hold once the database is back; empty when nothing else.
    std::function<void(server::ServerOptions)> settled;
};

std::string smallJpeg() {
    cv::Mat img(48, 64, CV_8UC3, cv::Scalar(40, 32, 129));
    std::vector<std::uint8_t> bytes;
    cv::imencode(".jpg", img, bytes);
    return std::string(bytes.begin(), bytes.end());
}

const std::string LOSS_GUID = "loss-guid";
// The file name each acknowledged upload was given, by its key.
std::mutex& uploadNamesMutex() {
    // A local static exists from its first use on, and its creation is thread-safe, which matters
    // as several sender threads get here at once.
    static std::mutex m;
    return m;
}
std::map<std::string, std::string>& uploadNamesByKey() {
    static std::map<std::string, std::string> names;
    return names;
}
// Set by a test before it sends any upload. The sender threads read it without a lock, so it must
// not change while they run.
std::int64_t lossUserId = 0;

const WriteKind WRITE_KINDS[] = {
    {"UsageReports",
     [](httplib::Client& c, const std::string& key, int& status) {
         // The key travels as the report's action, from which the function below reads it back.
         auto res = c.Get("/kestrin/?&action=" + key);
         status = res ? res->status : 0;
         return status == 200;
     },
     [](server::Store& store) {
         std::multiset<std::string> keys;
         for (const auto& r : store.reports()) {
             keys.insert(r.report.values[0].value_or(""));
         }
         return keys;
     },
     {}},
    // An upload is known by the file name its acknowledgement handed out.
    {"Uploads",
     [](httplib::Client& c, const std::string& key, int& status) {
         // Encoded once and shared by the sender threads; the uploads differ in their key, not in
         // their picture.
         static const std::string body = smallJpeg();
         auto res = c.Post("/services/Rest_VS/index.php?prod&method=krx.user.uploadImages&userID=" +
                               std::to_string(lossUserId) + "&imageType=user_scout&fileType=jpg" +
                               "&appID=1574&guid=" + LOSS_GUID + "&parentImgID=" + key,
                           body, "application/octet-stream");
         status = res ? res->status : 0;
         auto at = res ? res->body.find("/uploads/") : std::string::npos;
         // All three signs are required: status 200, an ok in the body and a file address. A
         // status of 200 alone is not an acknowledgement.
         if (status != 200 || res->body.find("stat=\"ok\"") == std::string::npos ||
             at == std::string::npos) {
             return false;
         }
         std::lock_guard lock(uploadNamesMutex());
         // Skips the 9 characters of "/uploads/" and keeps the 36 of the file name, which is what
         // the database records.
         uploadNamesByKey()[key] = res->body.substr(at + 9, 36);
         return true;
     },
     [](server::Store& store) {
         Expected<std::vector<std::string>> listed = store.uploadNames();
         EXPECT_TRUE(listed);
         std::vector<std::string> names = listed.valueOr({});
         std::map<std::string, std::string> keyOf;
         {
             std::lock_guard lock(uploadNamesMutex());
             for (const auto& [key, name] : uploadNamesByKey()) {
                 keyOf[name] = key;
             }
         }
         std::multiset<std::string> keys;
         for (const std::string& name : names) {
             keys.insert(keyOf.count(name) ? keyOf[name] : "unacknowledged " + name);
         }
         return keys;
     },
     // A picture is on the disk before it is recorded: every record keeps its file, and what the
     // loss left unrecorded is an orphan that a later start removes.
     [](server::ServerOptions options) {
         auto store = server::openStore(options.dbPath);
         ASSERT_TRUE(store) << store.error();
         Expected<std::vector<std::string>> listed = (*store)->uploadNames();
         ASSERT_TRUE(listed);
         std::vector<std::string> names = *listed;
         std::set<std::string> recorded(names.begin(), names.end());
         auto files = [&] {
             std::set<std::string> found;
             for (const auto& e : std::filesystem::directory_iterator(options.uploadsDir)) {
                 found.insert(e.path().filename().string());
             }
             return found;
         };
         std::set<std::string> before = files();
         for (const std::string& name : recorded) {
             EXPECT_TRUE(before.count(name)) << name << " is recorded without its file";
         }
         options.sharedOrphanAgeSeconds = 0;
         Instance sweeper;
         std::string error;
         ASSERT_TRUE(sweeper.start(options, error)) << error;
         EXPECT_EQ(files(), recorded);
     }},
};

// Becomes the last part of the test's name, so the names in the table must be unique and made of
// letters, digits or underscores.
std::string kindName(const ::testing::TestParamInfo<WriteKind>& info) { return info.param.name; }
// Found by the test framework through the argument's type; without it a failure would print the
// raw bytes of the struct.
void PrintTo(const WriteKind& kind, std::ostream* out) { *out << kind.name; }

class InstancesDatabaseLoss : public ::testing::TestWithParam<WriteKind> {};

} // namespace

// The database stops as a crash would while two instances take writes, and starts again: every
// write that got its answer is stored once, the others were refused with 503, and both instances
// serve again without a restart. Its own cluster, since it is stopped.
TEST_P(InstancesDatabaseLoss, EveryAcknowledgedWriteSurvivesAndServingResumes) {
    const WriteKind& kind = GetParam();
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
    lossUserId = a.userId(LOSS_GUID);
    ASSERT_GT(lossUserId, 0);

    std::mutex mutex;
    std::set<std::string> acknowledged;
    std::map<int, int> statuses;
    std::atomic<int> afterRestart{0};
    std::atomic<bool> restarted{false}, stop{false};
    // Stopped and joined however the test ends, so that a failed step ends the test, not the
    // program.
    struct Senders {
        std::atomic<bool>& stop;
        std::vector<std::thread> threads;
        ~Senders() {
            stop = true;
            for (auto& t : threads) {
                t.join();
            }
        }
    } senders{stop, {}};
    for (int t = 0; t < 4; ++t) {
        senders.threads.emplace_back([&, t] {
            httplib::Client c("127.0.0.1", t % 2 ? b.port : a.port);
            c.set_read_timeout(10, 0);
            for (int i = 0; i < 100000 && !stop; ++i) {
                std::string key = "w" + std::to_string(t) + "-" + std::to_string(i);
                int status = 0;
                bool acked = kind.send(c, key, status);
                std::lock_guard lock(mutex);
                ++statuses[status];
                if (acked) {
                    acknowledged.insert(key);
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
    EXPECT_TRUE(waitFor([&] { return count(200) >= 50; }));
    ASSERT_TRUE(cluster.stop(true));
    EXPECT_TRUE(waitFor([&] { return count(503) >= 20; })) << "writes are refused meanwhile";
    ASSERT_TRUE(cluster.restart()) << cluster.error();
    restarted = true;
    EXPECT_TRUE(waitFor([&] { return afterRestart >= 50; })) << "serving resumes";
    stop = true;
    for (auto& t : senders.threads) {
        t.join();
    }
    senders.threads.clear();
    for (const auto& [status, n] : statuses) {
        EXPECT_TRUE(status == 200 || status == 503) << n << " answers of status " << status;
    }

    auto store = server::openStore(options.dbPath);
    ASSERT_TRUE(store) << store.error();
    std::multiset<std::string> stored = kind.stored(**store);
    for (const std::string& key : std::set<std::string>(stored.begin(), stored.end())) {
        EXPECT_EQ(stored.count(key), 1u) << key << " is stored more than once";
    }
    for (const std::string& key : acknowledged) {
        EXPECT_TRUE(stored.count(key)) << key << " was acknowledged and is lost";
    }
    // Each instance answers again on its own.
    for (Instance* i : {&a, &b}) {
        httplib::Client c("127.0.0.1", i->port);
        int status = 0;
        EXPECT_TRUE(kind.send(c, "after", status)) << status;
        EXPECT_GT(i->userId("after-guid"), 0);
    }
    if (kind.settled) {
        kind.settled(options);
    }
}

INSTANTIATE_TEST_SUITE_P(Writes, InstancesDatabaseLoss, ::testing::ValuesIn(WRITE_KINDS), kindName);

namespace {

// A loopback TCP relay to the database that breaks one connection as a network fault would just
// after a commit: the first statement containing `cut` is passed on, the database is given time
// to carry it out, and then the connection is closed without its answer.
class BreakingRelay {
public:
    BreakingRelay(int target, std::string cut) : _target(target), _cut(std::move(cut)) {
        _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The address has port 0, so the system picks a free one and getsockname reads it back. If
        // any step fails, the port stays 0, which the test checks for.
        if (::bind(_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(_listen, 64) == 0 &&
            ::getsockname(_listen, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
            _port = ntohs(a.sin_port);
        }
        // Started at the end of the constructor, when the listening socket and all members it uses
        // are ready.
        _acceptor = std::thread([this] { acceptLoop(); });
    }
    ~BreakingRelay() {
        _stop = true;
        // The acceptor is joined first because it may still be adding to the list of relay
        // threads; after that the list is stable and can be walked.
        _acceptor.join();
        for (auto& t : _relays) {
            t.join();
        }
        ::close(_listen);
    }
    // The threads hold a pointer to this object, and the socket is closed once by it, so it must
    // not be copied.
    BreakingRelay(const BreakingRelay&) = delete;
    BreakingRelay& operator=(const BreakingRelay&) = delete;

    int port() const { return _port; }
    bool broke() const { return _broke; }

private:
    void acceptLoop() {
        while (!_stop) {
            pollfd p{_listen, POLLIN, 0};
            // Waits at most 50 ms at a time; a blocking accept would not notice the stop flag and
            // the destructor would hang.
            if (::poll(&p, 1, 50) == 1) {
                int client = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    _relays.emplace_back([this, client] { relay(client); });
                }
            }
        }
    }
    // Runs on its own thread for each connection. It opens a second connection to the database and
    // carries bytes both ways until either side closes, the relay stops or the cut is made; then
    // it closes both sockets.
    void relay(int client) {
        int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(_target));
        bool open = ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        char buf[65536];
        while (open && !_stop) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            // Nothing arrived in 50 ms or the wait was interrupted, so the loop goes round to look
            // at the stop flag again.
            if (::poll(p, 2, 50) <= 0) {
                continue;
            }
            for (int i = 0; i < 2 && open; ++i) {
                // Not only readable data is let through: a hang-up or an error also leads to recv,
                // which then returns 0 or less and ends the relay.
                if (p[i].revents == 0) {
                    continue;
                }
                ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
                int to = i == 0 ? server : client;
                // A closed sender, a failed send or one that took only part of the bytes all end
                // the connection. MSG_NOSIGNAL turns a write to a closed socket into an error
                // instead of a signal that would kill the test program.
                open = n > 0 && ::send(to, buf, std::size_t(n), MSG_NOSIGNAL) == n;
                // Looks only at what the client sent, and only after it was passed on, so the
                // database already has the statement. Once the break has happened, later
                // connections are relayed untouched. The text has to arrive within one read to be
                // found.
                if (open && i == 0 && !_broke &&
                    std::string_view(buf, std::size_t(n)).find(_cut) != std::string_view::npos) {
                    // The database's answer is not read during this pause, so it never reaches the
                    // client.
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    _broke = true;
                    open = false;
                }
            }
        }
        ::close(server);
        ::close(client);
    }

    int _target;
    std::string _cut;
    int _listen = -1;
    int _port = 0;
    // Atomic because the test's thread, the acceptor and the relay threads all use them without a
    // lock.
    std::atomic<bool> _stop{false}, _broke{false};
    std::thread _acceptor;
    std::vector<std::thread> _relays; // touched only by the acceptor until it is joined
};

} // namespace

// The connection breaks after the upload's record was committed and before the answer came: the
// upload is not acknowledged, yet its record stands, so its file stays with it. The instance
// takes the next upload on a new connection.
TEST(InstancesDatabaseLossUploads, ARecordCommittedBeforeTheBreakKeepsItsFile) {
    PgCluster& cluster = PgCluster::shared();
    if (PgCluster::missing(cluster)) {
        GTEST_SKIP() << "no PostgreSQL cluster";
    }
    const std::string direct = cluster.freshDatabase();
    ASSERT_FALSE(direct.empty());
    const std::size_t host = direct.find("@127.0.0.1:") + 11;
    const std::size_t slash = direct.find('/', host);
    BreakingRelay relay(std::stoi(direct.substr(host, slash - host)), "INSERT INTO uploads");
    ASSERT_GT(relay.port(), 0);
    TempDir dir;
    server::ServerOptions options;
    options.dbPath = direct.substr(0, host) + std::to_string(relay.port()) + direct.substr(slash);
    options.uploadsDir = dir.file("uploads");
    Instance a;
    std::string error;
    ASSERT_TRUE(a.start(options, error)) << error;
    lossUserId = a.userId(LOSS_GUID);
    ASSERT_GT(lossUserId, 0);

    httplib::Client c("127.0.0.1", a.port);
    int status = 0;
    EXPECT_FALSE(WRITE_KINDS[1].send(c, "broken", status));
    EXPECT_EQ(status, 503);
    EXPECT_TRUE(relay.broke());
    auto store = server::openStore(direct);
    ASSERT_TRUE(store) << store.error();
    Expected<std::vector<std::string>> listed = (*store)->uploadNames();
    ASSERT_TRUE(listed);
    std::vector<std::string> recorded = *listed;
    ASSERT_EQ(recorded.size(), 1u) << "the record was committed before the break";
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(options.uploadsDir) / recorded[0]))
        << "the record keeps its file";

    EXPECT_TRUE(WRITE_KINDS[1].send(c, "next", status)) << status;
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
    // Created here because the files have to be in place before the instance starts.
    std::filesystem::create_directories(options.uploadsDir);
    const std::filesystem::path up(options.uploadsDir);
    // Both names have the form of a stored upload, 32 hexadecimal digits and ".jpg". The ".part"
    // files next to them are treated by age in the same way.
    const std::string young = "0123456789abcdef0123456789abcdef.jpg";
    const std::string old = "fedcba9876543210fedcba9876543210.jpg";
    for (const std::string& name : {young, young + ".part", old, old + ".part"}) {
        // The stream is a temporary, closed at the end of the statement, so no later write can
        // disturb the file times set below.
        std::ofstream(up / name) << "bytes";
    }
    auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    // Only this pair is dated back; the young pair keeps the current time. The database is new and
    // records none of the four files, so age alone decides which are removed.
    std::filesystem::last_write_time(up / old, anHourAgo);
    std::filesystem::last_write_time(up / (old + ".part"), anHourAgo);

    Instance a;
    std::string error;
    // The age limit is left at its default here, which must therefore lie between the few moments
    // since the young files were written and one hour.
    ASSERT_TRUE(a.start(options, error)) << error;
    EXPECT_TRUE(std::filesystem::exists(up / young));
    EXPECT_TRUE(std::filesystem::exists(up / (young + ".part")));
    EXPECT_FALSE(std::filesystem::exists(up / old));
    EXPECT_FALSE(std::filesystem::exists(up / (old + ".part")));
}

// The database hangs rather than refuses (its processes stopped): matching and the catalogue
// answer from the loaded catalogue all along, a call that needs the database answers 503 within
// its timeout, and the same instance serves database calls again once the database runs on.
TEST(InstancesHungDatabase, TheCatalogueAnswersAndDatabaseCallsFailInTime) {
    PgCluster cluster;
    if (PgCluster::missing(cluster)) {
        GTEST_SKIP() << "no PostgreSQL cluster";
    }
    TempDir dir;
    server::ServerOptions options;
    options.dbPath = cluster.freshDatabase();
    ASSERT_FALSE(options.dbPath.empty());
    options.uploadsDir = dir.file("uploads");
    options.dbTimeoutMs = 1000;
    options.catalogCheckMs = 100;
    Instance a;
    std::string error;
    ASSERT_TRUE(a.start(options, error)) << error;
    ASSERT_GT(a.userId("before-the-freeze"), 0);
    const std::string expected = matchText(a.call("GetMatchingColors", lipstick(0x81202C)));
    ASSERT_NE(expected, "no answer");

    struct Thaw {
        PgCluster& cluster;
        ~Thaw() { cluster.freeze(false); }
    } thaw{cluster};
    ASSERT_TRUE(cluster.freeze(true));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the version check now hangs

    std::atomic<int> answered{0}, wrong{0};
    std::vector<std::thread> matchers;
    const auto until = Clock::now() + std::chrono::seconds(3);
    for (int t = 0; t < 8; ++t) {
        matchers.emplace_back([&] {
            while (Clock::now() < until) {
                auto start = Clock::now();
                std::string got = matchText(a.call("GetMatchingColors", lipstick(0x81202C)));
                bool quick = Clock::now() - start < std::chrono::seconds(1);
                ++(got == expected && quick ? answered : wrong);
            }
        });
    }
    httplib::Client client("127.0.0.1", a.port);
    client.set_read_timeout(10, 0);
    auto brands = client.Get("/api/get_filter_brands.php");
    ASSERT_TRUE(brands);
    EXPECT_EQ(brands->status, 200);
    // A call that needs the database: its wait for an answer (or for a connection) ends in time.
    auto packet = RemotingPacket::request("Veluna.KRDataAccess.GetUserID", "/1",
                                          {A::text("during-the-freeze"), A::text("1574")})
                      .encode();
    auto start = Clock::now();
    auto registered = client.Post("/amfphp/gateway.php", std::string(packet.begin(), packet.end()),
                                  "application/x-amf");
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->status, 503);
    EXPECT_LT(took, 4.0) << "the answer timeout, or a connect timeout of two seconds";
    for (auto& t : matchers) {
        t.join();
    }
    EXPECT_GT(answered, 50);
    EXPECT_EQ(wrong, 0) << "matching answered late or differently while the database hung";

    ASSERT_TRUE(cluster.freeze(false));
    std::int64_t after = -1;
    for (int i = 0; i < 50 && after <= 0; ++i) {
        after = a.userId("after-the-freeze");
        if (after <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    EXPECT_GT(after, 0) << "database calls are served again";
}
