// The start-up chain against the reference server on loopback: configuration, network check,
// gateway, tracking, GUID, user id, brands, main view.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "FlowRun.h"
#include "LocalServer.h"
#include "app/model/Model.h"
#include "app/types/ShadeRecord.h"

using namespace flows;
using veluna::Model;
using veluna::ShadeRecord;

namespace {

// The first column of the first row of `sql` with one text parameter; "" when there is none.
std::string queryText(const std::string& db, const std::string& sql, const std::string& param) {
    // A missing file, a statement that does not compile and a result without rows all give the
    // same empty string, so a caller cannot tell them apart.
    sqlite3* h = nullptr;
    std::string out;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            // Each statement passed in has exactly one placeholder, which is number 1.
            sqlite3_bind_text(st, 1, param.c_str(), -1, SQLITE_TRANSIENT);
            // Tests for null as well as for a row, since a NULL column gives a null pointer. The
            // text is copied here because finalizing the statement frees it.
            if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
                out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return out;
}

// Runs the statements of `sql` on a database; false when one of them fails.
bool execute(const std::string& db, const std::string& sql) {
    // Unlike the read-only open above, sqlite3_open creates a missing file, which lets a test
    // prepare stores before the first launch. The statements run in order up to the first failure,
    // and those already run stay in effect unless `sql` opens a transaction.
    sqlite3* h = nullptr;
    bool ok = sqlite3_open(db.c_str(), &h) == SQLITE_OK &&
              sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(h);
    return ok;
}

// The store name becomes part of the statement because queryText binds a single value, so it must
// be a plain literal without quotes. The key is bound and may hold spaces, as "Lip Gloss" does.
std::string storedValue(const std::string& db, const std::string& store, const std::string& key) {
    return queryText(db, "SELECT value FROM entries WHERE store = '" + store + "' AND key = ?",
                     key);
}

class NetworkFlow : public ::testing::Test {
protected:
    // Writes working configuration files for every test. A test that breaks one link of the
    // start-up chain rewrites its file after this and before its launch.
    void SetUp() override {
        server = std::make_unique<LocalServer>(run.file(""));
        ASSERT_GT(server->port(), 0) << "veluna-server did not start";
        server->writeConfigs(run.file("configs"));
    }
    // Adds no quit and no cameras. Each script has to say how its run ends, and a test that needs
    // a camera passes one in `extra`.
    RunResult script(const std::string& text, std::vector<std::string> extra = {}) {
        extra.insert(extra.end(), {"--config-dir", run.file("configs")});
        return run.script("iphone5", text, extra);
    }

    FlowRun run;
    std::unique_ptr<LocalServer> server;
};

} // namespace

// Follows one GUID through three places: the model dump, the app's own store and the server's
// users table. The id of the row found there must be the user id that the model holds.
TEST_F(NetworkFlow, ReachesTheMainViewWithTheStoredIdentity) {
    // The launch reports go out before the exits, so the end report is not queued behind them.
    auto r = script("wait-for View 20000\nwait 1000\ndump tree.json\nmodel model.json\n"
                    "exit\nexit\nwait 1500\nquit\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto tree = run.json("tree.json");
    EXPECT_TRUE(findPath(tree, "MultiDevice/View"));
    EXPECT_FALSE(findPath(tree, "MultiDevice/Splash")) << "the splash is removed";

    auto model = run.json("model.json");
    std::string guid = model.value("guid", "");
    // A GUID written out has 32 hexadecimal digits and 4 hyphens, 36 characters. The check is
    // fatal because the lookups below use the value as their key.
    ASSERT_EQ(guid.size(), 36u) << model.dump();
    // What the app keeps is what it used...
    std::string stored =
        queryText(run.file("data/stores.sqlite"),
                  "SELECT value FROM entries WHERE store = 'guid' AND key = ?", "guid");
    EXPECT_EQ(stored, "\"" + guid + "\"");
    // ...and what the gateway was given, with the application id.
    EXPECT_EQ(queryText(server->db(), "SELECT app_id FROM users WHERE guid = ?", guid), "1574");
    std::string userID = queryText(server->db(), "SELECT id FROM users WHERE guid = ?", guid);
    EXPECT_EQ(model.value("userID", -1), std::stoi(userID));
    // The model dump carries the packaged settings as applied: colours as numbers.
    EXPECT_EQ(model.value("uiFeaturedDots", 0u), 0xEC1F92u);
    EXPECT_EQ(model.value("uiFeaturedBorder", 0u), 0xCCCCCCu);
    EXPECT_DOUBLE_EQ(model.value("blush_opacity_offset", 0.0), 1.0);
    EXPECT_EQ(model.value("project", ""), "Veluna");
    // The brand list came from the catalogue server for this project.
    EXPECT_FALSE(model["brands"].empty()) << model["brands"].dump();

    // Two exit notifications give one end report.
    EXPECT_EQ(countReports(server->reports(), "Application End"), 1) << server->reports();
}

TEST_F(NetworkFlow, NoNetworkAlertThenTryAgainContinues) {
    // The first press comes while the network is still off and must lead to the same alert again.
    // Only the press after `network on` may carry the start through to the main view.
    auto r = script("wait-for alert 10000\ndump offline.json\nalert-press 1\nwait 200\n"
                    "dump still-offline.json\nnetwork on\nalert-press 1\n"
                    "wait-for View 20000\ndump online.json\nquit\n",
                    {"--network", "off"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const char* name : {"offline.json", "still-offline.json"}) {
        auto tree = run.json(name);
        const auto* alert = findPath(tree, "alert");
        ASSERT_TRUE(alert) << name << ": " << tree.dump();
        EXPECT_EQ((*alert)["title"], "No Network Available");
        EXPECT_EQ((*alert)["message"], "Veluna requires network access.");
        EXPECT_EQ((*alert)["buttons"], nlohmann::json::array({"Try Again"}));
        EXPECT_TRUE(findPath(tree, "MultiDevice/Splash")) << "the splash stays";
    }
    auto online = run.json("online.json");
    EXPECT_TRUE(findPath(online, "MultiDevice/View"));
    EXPECT_FALSE(findPath(online, "alert"));
}

TEST_F(NetworkFlow, AnUnreachableGatewayEndsInARetryAlertNotAStuckSplash) {
    // Point the gateway at a port nobody listens on; the brand host stays reachable.
    {
        // Replaces the file that SetUp wrote. The stream is a temporary, so it is flushed and
        // closed at the end of the statement, before the launch reads the file.
        std::ofstream(run.file("configs/Veluna/xml/amf.xml"))
            << "<config><amf attribute=\"AMFPHPGateway\" "
               "value=\"http://127.0.0.1:9/amfphp/gateway.php\"/>"
               "<amf attribute=\"KRAMF\" value=\"Veluna\"/></config>";
    }
    // The wait is much longer than for the offline alert, as this one comes later in the chain,
    // after the app has tried the gateway.
    auto r = script("wait-for alert 60000\ndump tree.json\nquit\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto tree = run.json("tree.json");
    const auto* alert = findPath(tree, "alert");
    ASSERT_TRUE(alert) << tree.dump();
    EXPECT_EQ((*alert)["title"], "Connection Problem");
    EXPECT_EQ((*alert)["buttons"], nlohmann::json::array({"Try Again"}));
}

TEST_F(NetworkFlow, ABrokenConfigurationFileIsNamedAndTheBackKeyLeaves) {
    // The text breaks off inside a tag, so the file is found but cannot be parsed as XML.
    std::ofstream(run.file("configs/Veluna/xml/settings.xml")) << "<config><setting";
    // The script has no quit: ending the run from the alert is left to the back key.
    auto r = script("wait-for alert 10000\ndump tree.json\nkey back\nwait 100\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    auto tree = run.json("tree.json");
    const auto* alert = findPath(tree, "alert");
    ASSERT_TRUE(alert) << tree.dump();
    EXPECT_EQ((*alert)["title"], "Configuration Error");
    EXPECT_NE((*alert)["message"].get<std::string>().find("settings.xml"), std::string::npos);
}

TEST_F(NetworkFlow, TheTryOnScreenTracksTheFaceWearingTheSavedShade) {
    // Save is on once the capture screen's own search has answered; it wears the first shade.
    auto r =
        script("wait-for btnSkip 20000\ntap btnSkip\nwait-for Help 5000\ntap Help\n"
               "wait-for ColorSwatch 10000\ntap btnSave\nwait 1500\ndump tree.json\n"
               "model model.json\n"
               "screenshot shot.png\nquit\n",
               {"--front-camera", "/usr/lib/python3/dist-packages/skimage/data/astronaut.png"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto tree = run.json("tree.json");
    ASSERT_TRUE(findPath(tree, "MultiDevice/View/video"));
    ASSERT_TRUE(findPath(tree, "MultiDevice/View/faceTracking"));
    const auto* lipstick = findPath(tree, "MultiDevice/View/faceTracking/photo/lipstick/Lipstick");
    ASSERT_TRUE(lipstick);
    EXPECT_EQ((*lipstick)["visible"], true) << "the saved shade is worn";

    auto model = run.json("model.json");
    EXPECT_EQ(model["pts"].size(), 68u);
    EXPECT_GT(model.value("faceScale", 0.0), 0.5);
    EXPECT_EQ(model["makeupValues"]["lipstick"][Model::MAKEUP_COLOR][0],
              model["selectedSwatchDetails"][ShadeRecord::COLOR]);
    EXPECT_EQ(model.value("hex", 0u), 0x81202Cu) << "the shade to scout is still the restored one";
}

TEST_F(NetworkFlow, WithoutAFrontCameraTheTryOnScreenSaysSo) {
    // No camera is passed at all. Save still works, because the shades come from the server, and
    // the try-on screen opens with the message in place of a picture.
    auto r = script("wait-for btnSkip 20000\ntap btnSkip\nwait-for Help 5000\ntap Help\n"
                    "wait-for ColorSwatch 10000\ntap btnSave\nwait 200\ndump tree.json\nquit\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto tree = run.json("tree.json");
    const auto* message = findPath(tree, "MultiDevice/View/noCamera");
    ASSERT_TRUE(message) << tree.dump();
    EXPECT_EQ((*message)["text"], "No camera is available.");
    EXPECT_EQ((*message)["visible"], true);
}

// The brand list is optional, unlike the gateway, whose loss stops the start with an alert.
TEST_F(NetworkFlow, AnUnreachableBrandListStillStartsTheMainView) {
    // The gateway answers; the catalogue's /api/ host is a port nobody listens on.
    std::string deployment = run.file("configs/deployment.xml");
    std::string text;
    {
        // The inner block closes the file before it is opened again for writing below.
        std::ifstream in(deployment);
        std::stringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    const std::string base = server->base();
    for (size_t at = text.find("catalogueURL"); at != std::string::npos;
         at = text.find("catalogueURL", at + 1)) {
        size_t value = text.find(base, at);
        if (value != std::string::npos) text.replace(value, base.size(), "http://127.0.0.1:9");
    }
    std::ofstream(deployment) << text;
    auto r = script("wait-for View 30000\nmodel model.json\nquit\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto model = run.json("model.json");
    // A real user id shows that the gateway did answer, so the empty brand list below is due to
    // the catalogue alone.
    EXPECT_GT(model.value("userID", -1), 0) << "the gateway was reached";
    EXPECT_EQ(model["brands"], nlohmann::json::array());
}

TEST_F(NetworkFlow, AFirstStartWritesItsStores) {
    auto r = script("wait-for View 20000\nmodel model.json\nquit\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string db = run.file("data/stores.sqlite");
    auto model = run.json("model.json");
    EXPECT_EQ(storedValue(db, "guid", "guid"), "\"" + model.value("guid", "") + "\"");
    // The store keeps the colour as six lower-case hexadecimal digits in a JSON string, while the
    // model holds it as a number.
    EXPECT_EQ(storedValue(db, "defaults", "hex"), "\"81202c\"");
    // The keys must be spelled as the app stores them, with their uneven capitals and spaces. The
    // value is a JSON number and so has no quotes.
    for (const char* key : {"Lipstick", "Lip Gloss", "lip liner", "eyeshadow", "eyeliner", "lashes",
                            "eyebrows", "concealer", "bronzer", "blush", "foundation"})
        EXPECT_EQ(storedValue(db, "defaults", key), "1") << key;
}

TEST_F(NetworkFlow, LeavingWithoutResultsRestoresTheDefaultShade) {
    // A previous run left an eyeshadow shade behind.
    const std::string db = run.file("data/stores.sqlite");
    // No launch has run yet, so the folder may be missing; a folder that already exists is no
    // error.
    std::filesystem::create_directories(run.file("data"));
    // The table has the columns that storedValue reads. The values are JSON text, hence the double
    // quotes inside the SQL quotes for strings and none for the number. A failure is fatal, as the
    // launch would otherwise start without the planted shade.
    ASSERT_TRUE(execute(db, "CREATE TABLE entries(store TEXT NOT NULL, key TEXT NOT NULL, "
                            "value TEXT NOT NULL, PRIMARY KEY(store, key));"
                            "INSERT INTO entries VALUES('defaults', 'Lipstick', '1');"
                            "INSERT INTO entries VALUES('defaults', 'hex', '\"123456\"');"
                            "INSERT INTO entries VALUES('defaults', 'makeupSection', "
                            "'\"eyeshadow\"');"));
    auto r = script("wait-for View 20000\nmodel before.json\ndeactivate\nmodel after.json\n"
                    "quit\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto before = run.json("before.json");
    // The stored digits are read as hexadecimal: "123456" becomes 0x123456, which is 1193046 in
    // decimal.
    EXPECT_EQ(before["hex"], 0x123456);
    EXPECT_EQ(before["makeupArea"], "eyeshadow");
    // The reset depends on this: no search has brought results by the time the app is deactivated.
    EXPECT_EQ(before["hasResults"], false);
    auto after = run.json("after.json");
    EXPECT_EQ(after["hex"], 0x81202C);
    EXPECT_EQ(after["currentMakeup"], "lipstick");
    EXPECT_EQ(after["makeupArea"], "Lipstick");
    EXPECT_EQ(after["assetType"], 103);
    // The reset reaches the stores as well, so the next launch starts from the default shade and
    // not from the planted eyeshadow.
    EXPECT_EQ(storedValue(db, "defaults", "hex"), "\"81202c\"");
    EXPECT_EQ(storedValue(db, "defaults", "makeupSection"), "\"Lipstick\"");
}
