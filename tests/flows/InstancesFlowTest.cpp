// The app moving between two veluna-server instances on one PostgreSQL database and one uploads
// folder, as behind a load balancer: a scouting run against instance A, then the same data folder
// against instance B. Both see the same installation, user id, matches and product.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <httplib.h>

#include "FlowRun.h"
#include "LocalServer.h"
#include "platform/display/BitmapData.h"
#include "platform/display/ImageCodec.h"
#include "support/PgCluster.h"

using namespace flows;
using veluna::test::PgCluster;

namespace {

const char* FACE = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
constexpr uint32_t CARD = 0xC08040;

// Leaves the prompt, closes the help, captures the card and wears the strip's first shade.
const char* SCOUT = "wait-for btnSkip 20000\ntap btnSkip\nwait-for Help 5000\ntap Help\n"
                    "wait 800\ntap btnStart\nwait-for ColorSwatch 15000\nwait 500\n"
                    "dump strip.json\ntap btnSave\nwait 2500\ndump tryon.json\nmodel model.json\n"
                    "wait 500\nquit\n";

// Rows of a query with text parameters, each row its columns as text; empty on any failure.
std::vector<std::vector<std::string>> rows(const std::string& uri, const std::string& sql,
                                           const std::vector<std::string>& params = {}) {
    std::vector<std::vector<std::string>> out;
    PGconn* c = PQconnectdb(uri.c_str());
    if (PQstatus(c) == CONNECTION_OK) {
        std::vector<const char*> values;
        for (const auto& p : params) values.push_back(p.c_str());
        PGresult* r = PQexecParams(c, sql.c_str(), int(values.size()), nullptr, values.data(),
                                   nullptr, nullptr, 0);
        if (PQresultStatus(r) == PGRES_TUPLES_OK)
            for (int i = 0; i < PQntuples(r); ++i) {
                std::vector<std::string> row;
                for (int k = 0; k < PQnfields(r); ++k) row.push_back(PQgetvalue(r, i, k));
                out.push_back(std::move(row));
            }
        PQclear(r);
    }
    PQfinish(c);
    return out;
}

// What one run of the app saw.
struct Seen {
    std::string guid;
    int64_t userID = -1;
    std::vector<std::string> strip;   // the swatches' names, top to bottom
    std::vector<std::string> product; // the product bar's brand, colour and line
    nlohmann::json worn;              // the shade record of the worn shade
};

Seen scout(const FlowRun& run, const LocalServer& server, const std::string& card,
           std::string& output) {
    server.writeConfigs(run.file("configs"));
    RunResult r = run.script(
        "android-720", SCOUT,
        {"--front-camera", FACE, "--back-camera", card, "--config-dir", run.file("configs")});
    output = r.output;
    Seen seen;
    if (r.exitCode != 0) return seen;
    auto model = run.json("model.json");
    seen.guid = model.value("guid", "");
    seen.userID = model.value("userID", int64_t(-1));
    seen.worn = model["selectedSwatchDetails"];
    // Picture addresses name the instance that answered (no public address is set here).
    for (auto& v : seen.worn)
        if (v.is_string() && v.get<std::string>().rfind(server.base(), 0) == 0)
            v = "BASE" + v.get<std::string>().substr(server.base().size());
    auto strip = run.json("strip.json");
    if (const auto* holder =
            findPath(strip, "MultiDevice/View/colorScroller/panel/container/holder"))
        for (const auto& c : holder->value("children", nlohmann::json::array()))
            if (c.value("name", "").rfind("swatch", 0) == 0) seen.strip.push_back(c["name"]);
    auto tryon = run.json("tryon.json");
    for (const char* field : {"brand", "color", "line"})
        if (const auto* f = findPath(tryon, std::string("MultiDevice/View/bottomSubnav/"
                                                        "faceTracking/productDetails/") +
                                                field))
            seen.product.push_back(f->value("text", ""));
    return seen;
}

} // namespace

TEST(InstancesFlow, TheAppSeesOneUserAndOneCatalogueThroughEitherInstance) {
    PgCluster cluster;
    if (PgCluster::missing(cluster)) GTEST_SKIP() << "no PostgreSQL cluster";
    const std::string db = cluster.freshDatabase();
    ASSERT_FALSE(db.empty());

    FlowRun run;
    const std::string uploads = run.file("uploads");
    // Both instances start at once on the new database, as a deployment's would.
    std::unique_ptr<LocalServer> a, b;
    std::thread other([&] { b = std::make_unique<LocalServer>(db, uploads); });
    a = std::make_unique<LocalServer>(db, uploads);
    other.join();
    ASSERT_GT(a->port(), 0) << "instance A did not start";
    ASSERT_GT(b->port(), 0) << "instance B did not start";

    // Other installations first, so that the app's id is not simply the first one.
    ASSERT_EQ(rows(db, "INSERT INTO users (guid, app_id) VALUES ('other-1', '1574'), "
                       "('other-2', '1574') RETURNING id")
                  .size(),
              2u);

    const std::string card = run.file("card.png");
    veluna::BitmapData picture(720, 1280, veluna::Transparency::Opaque, 0xFF000000 | CARD);
    std::vector<uint8_t> png = veluna::ImageCodec::encodePng(picture).value();
    std::ofstream(card, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));

    std::string output;
    Seen onA = scout(run, *a, card, output);
    ASSERT_EQ(onA.guid.size(), 36u) << output;
    Seen onB = scout(run, *b, card, output);
    ASSERT_EQ(onB.guid.size(), 36u) << output;

    EXPECT_EQ(onB.guid, onA.guid) << "one installation";
    EXPECT_GT(onA.userID, 0);
    EXPECT_EQ(onB.userID, onA.userID);
    auto users = rows(db, "SELECT id FROM users WHERE guid = $1", {onA.guid});
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0][0], std::to_string(onA.userID));

    ASSERT_FALSE(onA.strip.empty()) << "the seed has shades near the card";
    EXPECT_EQ(onB.strip, onA.strip);
    ASSERT_TRUE(onA.worn.is_array() && onA.worn.size() > 4);
    EXPECT_EQ(onB.worn, onA.worn);
    ASSERT_EQ(onA.product.size(), 3u);
    EXPECT_NE(onA.product[0], "Brand") << "the product lookup answered";
    EXPECT_EQ(onB.product, onA.product);

    // Each capture uploaded the screen through its instance; either instance serves both.
    auto recorded =
        rows(db, "SELECT file_name FROM uploads WHERE guid = $1 ORDER BY id", {onA.guid});
    ASSERT_EQ(recorded.size(), 2u);
    for (const auto& row : recorded) {
        SCOPED_TRACE(row[0]);
        EXPECT_TRUE(std::filesystem::exists(uploads + "/" + row[0]));
        for (const LocalServer* s : {a.get(), b.get()}) {
            httplib::Client client("127.0.0.1", s->port());
            auto res = client.Get("/uploads/" + row[0]);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 200);
            EXPECT_EQ(res->body.size(), std::filesystem::file_size(uploads + "/" + row[0]));
        }
    }
}
