// Favourites, the intensity slider, the photo and the share screen, run headless against the
// reference server with the astronaut portrait as both cameras. Favourites are put into the app's
// store before it starts, so a shade can be worn without a scouting round.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "FlowRun.h"
#include "LocalServer.h"
#include "app/model/Model.h"
#include "app/types/ShadeRecord.h"
#include "catalog/CatalogTypes.h"
#include "platform/display/ImageCodec.h"

using namespace flows;
using veluna::Model;
using veluna::ShadeRecord;

namespace {

const char* FACE = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
// Leaves the prompt, closes the capture screen's help and enters the try-on screen, where the
// tracker gets a second and a half to find the face.
// Save stays off on the capture screen until the search that opening it starts has answered.
const char* TO_TRY_ON = "wait-for btnSkip 20000\ntap btnSkip\nwait-for Help 5000\ntap Help\n"
                        "wait-for ColorSwatch 10000\nwait 300\ntap btnSave\nwait 1500\n";
const char* PANEL = "MultiDevice/View/favorites";
const char* LIP_COLOR = "c8385c";

std::string favoriteJson(int id, const std::string& area = "Lipstick") {
    std::ostringstream o;
    o << "[\"" << LIP_COLOR << "\",\"Velvet Matte\",\"" << id
      << " - Rose - Matte\",\"Maison Rose\"," << id << "," << 7000 + id
      << ",\"matte\",\"\",\"https://shop.example/buy/" << id << "\",\"NULL\",\"NULL\",\"" << area
      << "\"]";
    return o.str();
}

// Runs one statement on an SQLite file; the first column of the first row, or "".
std::string sql(const std::string& file, const std::string& statement,
                const std::vector<std::string>& binds = {}) {
    sqlite3* h = nullptr;
    std::string out;
    if (sqlite3_open(file.c_str(), &h) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, statement.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            for (size_t i = 0; i < binds.size(); ++i)
                sqlite3_bind_text(st, int(i + 1), binds[i].c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
                out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return out;
}

struct Rgb {
    double r = 0, g = 0, b = 0;
};
double distance(const Rgb& a, const Rgb& b) {
    return std::sqrt((a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) +
                     (a.b - b.b) * (a.b - b.b));
}
Rgb mean(const veluna::BitmapData& p, int x0, int y0, int w, int h) {
    Rgb m;
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            uint32_t c = p.getPixel(x, y);
            m.r += (c >> 16) & 0xFF;
            m.g += (c >> 8) & 0xFF;
            m.b += c & 0xFF;
            ++n;
        }
    if (n) {
        m.r /= n;
        m.g /= n;
        m.b /= n;
    }
    return m;
}

class FavoritesShareFlow : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<LocalServer>(run.file(""));
        ASSERT_GT(server->port(), 0) << "veluna-server did not start";
        server->writeConfigs(run.file("configs"));
    }
    // The favourites store as the app keeps it, written before the app starts.
    void seedFavorites(const std::string& listJson) {
        std::filesystem::create_directories(run.file("data"));
        sql(run.file("data/stores.sqlite"),
            "CREATE TABLE IF NOT EXISTS entries(store TEXT NOT NULL, key TEXT NOT NULL, "
            "value TEXT NOT NULL, PRIMARY KEY(store, key))");
        sql(run.file("data/stores.sqlite"),
            "INSERT OR REPLACE INTO entries(store, key, value) VALUES('favorites', 'favorites', "
            "?1)",
            {listJson});
    }
    // A new server with its own catalogue and reports in `folder`, and an app without stores.
    void restart(const std::string& folder) {
        std::filesystem::create_directories(run.file(folder));
        server = std::make_unique<LocalServer>(run.file(folder));
        ASSERT_GT(server->port(), 0) << "veluna-server did not start";
        server->writeConfigs(run.file("configs"));
        std::filesystem::remove_all(run.file("data"));
    }
    // The seed catalogue's lipstick closest to the rose accent, as the app stores a favourite.
    std::string catalogueLipstick() const {
        const std::string d = "((s.color >> 16 & 255) - 200) * ((s.color >> 16 & 255) - 200) + "
                              "((s.color >> 8 & 255) - 56) * ((s.color >> 8 & 255) - 56) + "
                              "((s.color & 255) - 92) * ((s.color & 255) - 92)";
        return sql(server->db(),
                   "SELECT json_array(printf('%06x', s.color), s.product_line, s.shade_name, "
                   "b.name, s.color_id, s.product_view_id, coalesce(s.finish, 'NULL'), '', "
                   "coalesce(s.buy_url, 'NULL'), 'NULL', 'NULL', 'Lipstick') FROM shades s JOIN "
                   "brands b ON b.id = s.brand_id WHERE s.product_type = " +
                       std::to_string(veluna::catalog::TYPE_LIPSTICK) + " ORDER BY " + d +
                       ", s.color_id LIMIT 1");
    }
    std::string storedFavorites() {
        return sql(db(),
                   "SELECT value FROM entries WHERE store = 'favorites' AND key = 'favorites'");
    }
    RunResult script(const std::string& text, const std::string& device = "android-720") {
        std::vector<std::string> extra = {
            "--front-camera", FACE, "--back-camera", FACE, "--config-dir", run.file("configs")};
        return run.script(device, text + "wait 1000\nquit\n", extra);
    }
    std::string db() const { return run.file("data/stores.sqlite"); }
    nlohmann::json dump(const std::string& name) const { return run.json(name); }
    std::shared_ptr<veluna::BitmapData> picture(const std::string& path) const {
        auto p = veluna::ImageCodec::loadFile(path);
        return p ? *p : nullptr;
    }
    bool visible(const nlohmann::json& tree, const std::string& path) const {
        const auto* n = findPath(tree, path);
        return n && (*n)["visible"].get<bool>();
    }

    FlowRun run;
    std::unique_ptr<LocalServer> server;
};

} // namespace

// The slider makes the shade worn stronger: the first shade the scouting round matched, and a
// favourite tried on, which asks the catalogue for the product's details. The last favourite is
// one the server no longer has: the lookup fails, the app says so in an alert, and once that is
// closed the slider works as before.
TEST_F(FavoritesShareFlow, AShadeWornAndTheSliderMadeStronger) {
    enum class Wearing { Scouted, Favourite, FavouriteGone };
    struct Case {
        const char* name;
        Wearing wearing;
    };
    for (const Case& c :
         {Case{"scouted", Wearing::Scouted}, Case{"favourite in the catalogue", Wearing::Favourite},
          Case{"favourite gone from the catalogue", Wearing::FavouriteGone}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(restart("slider" + std::to_string(int(c.wearing))));
        std::ostringstream s;
        s << TO_TRY_ON;
        if (c.wearing != Wearing::Scouted) {
            const std::string record =
                c.wearing == Wearing::Favourite ? catalogueLipstick() : favoriteJson(101);
            ASSERT_FALSE(record.empty());
            seedFavorites("[" + record + "]");
            s << "tap btnFavorite\nwait 300\ndump panel.json\n"
              << "tap " << PANEL << "/listArea/container/holder/thumb0/art/productImage\n"
              << "wait 1000\n";
        }
        s << "dump worn.json\n";
        if (c.wearing == Wearing::FavouriteGone) s << "alert-press 1\nwait 100\n";
        // The knob from 200 to 290 is 90 slider units; on this screen the slider is 0.9 of the
        // 551.25 pixels left of the strip wide, 300 units long. The finger goes a little further
        // (the knob stops at 290) and ends above the track, off the knob, which reports the value.
        const double dx = 90 * (0.9 * (720 - 135 * 1.25) / 300) + 40;
        s << "screenshot before.png\nmodel before.json\n"
          << "drag MultiDevice/View/slider/dragger " << dx << " -150 600\nwait 500\n"
          << "screenshot after.png\nmodel after.json\n";
        auto r = script(s.str());
        ASSERT_EQ(r.exitCode, 0) << r.output;

        auto worn = dump("worn.json");
        if (c.wearing != Wearing::Scouted) {
            EXPECT_TRUE(findPath(dump("panel.json"),
                                 std::string(PANEL) + "/listArea/container/holder/thumb0"));
            EXPECT_FALSE(findPath(worn, PANEL)) << "trying a favourite on closes the panel";
        }
        EXPECT_TRUE(visible(worn, "MultiDevice/View/slider"));
        EXPECT_FALSE(visible(worn, "MultiDevice/View/blocker"));
        EXPECT_EQ(findPath(worn, "alert") != nullptr, c.wearing == Wearing::FavouriteGone);
        // The shade worn: its record, and in the product bar its catalogue details.
        const auto favourite = dump("before.json")["selectedSwatchDetails"];
        ASSERT_TRUE(favourite.is_array() && favourite.size() > 5) << favourite.dump();
        if (c.wearing != Wearing::FavouriteGone) {
            const auto* brand =
                findPath(worn, "MultiDevice/View/bottomSubnav/faceTracking/productDetails/brand");
            ASSERT_TRUE(brand);
            EXPECT_EQ((*brand)["text"], favourite[ShadeRecord::BRAND])
                << "the product bar shows its details";
        }
        auto before = dump("before.json"), after = dump("after.json");
        ASSERT_EQ(before["makeupValues"]["lipstick"][Model::MAKEUP_ID],
                  favourite[ShadeRecord::PRODUCT_VIEW_ID])
            << before["makeupValues"].dump();
        EXPECT_NEAR(before["makeupValues"]["lipstick"][Model::MAKEUP_INTENSITY].get<double>(), 1.0,
                    1e-9);
        EXPECT_NEAR(after["makeupValues"]["lipstick"][Model::MAKEUP_INTENSITY].get<double>(), 1.3,
                    1e-6);

        // Where the picture changed, it moved towards the lipstick's colour.
        auto a = picture(run.file("before.png")), b = picture(run.file("after.png"));
        ASSERT_TRUE(a && b);
        const uint32_t hex =
            std::stoul(favourite[ShadeRecord::COLOR].get<std::string>(), nullptr, 16);
        const Rgb lip{double(hex >> 16), double((hex >> 8) & 0xFF), double(hex & 0xFF)};
        // The picture between the top bar and the slider, left of the strip (the slider's own
        // filled track changes too).
        const auto* slider = findPath(worn, "MultiDevice/View/slider");
        ASSERT_TRUE(slider);
        const int sliderTop = int((*slider)["bounds"][1].get<double>());
        int changed = 0;
        double closer = 0;
        for (int y = 108; y < sliderTop; ++y)
            for (int x = 0; x < 540; ++x) {
                Rgb pa = mean(*a, x, y, 1, 1), pb = mean(*b, x, y, 1, 1);
                if (distance(pa, pb) < 6) continue;
                ++changed;
                closer += distance(pa, lip) - distance(pb, lip);
            }
        EXPECT_GT(changed, 200) << "the lips are redrawn at the new strength";
        EXPECT_GT(closer / std::max(changed, 1), 3.0) << changed << " pixels changed";
        EXPECT_NE(server->reports().find("Slider Makeup Value"), std::string::npos);
    }
}

// Holding a finger on the face shows it without the makeup, with the "Before" label, until the
// finger lifts; a quick tap does not. The face's place comes from a first run's landmarks.
TEST_F(FavoritesShareFlow, HoldingTheFaceShowsItBareUntilTheFingerLifts) {
    auto first = script(std::string(TO_TRY_ON) + "model worn.json\n");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const auto pts = dump("worn.json")["pts"];
    ASSERT_EQ(pts.size(), 68u);
    // The cheek below the left eye, in screen pixels (the try-on layer's scale is 1 here).
    const int x = int(pts[1][0].get<double>() * 0.3 + pts[31][0].get<double>() * 0.7);
    const int y = int(pts[1][1].get<double>() * 0.5 + pts[31][1].get<double>() * 0.5);
    std::ostringstream s;
    s << TO_TRY_ON << "screenshot worn.png\npress " << x << " " << y << "\nwait 200\n"
      << "dump short.json\nwait 400\ndump held.json\nscreenshot held.png\nrelease " << x << " " << y
      << "\nwait 300\ndump after.json\n";
    auto r = script(s.str());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string lipstick = "MultiDevice/View/faceTracking/photo/lipstick";
    EXPECT_TRUE(visible(dump("short.json"), lipstick)) << "not yet after 0.2 s";
    EXPECT_FALSE(findPath(dump("short.json"), "compareLabel"));
    const auto held = dump("held.json");
    EXPECT_FALSE(visible(held, lipstick)) << "held past 0.4 s: the makeup is off";
    const auto* label = findPath(held, "compareLabel");
    ASSERT_TRUE(label);
    EXPECT_TRUE((*label)["visible"].get<bool>());
    EXPECT_TRUE(visible(dump("after.json"), lipstick)) << "back when the finger lifts";
    EXPECT_FALSE(findPath(dump("after.json"), "compareLabel"));
    EXPECT_EQ(countReports(server->reports(), "Select Try-On Compare"), 1);
    // While held the lips show the camera's own colour: the picture differs there from the worn
    // one.
    auto worn = picture(run.file("worn.png")), bare = picture(run.file("held.png"));
    ASSERT_TRUE(worn && bare);
    const int lx = int(pts[57][0].get<double>()), ly = int(pts[57][1].get<double>()) - 4;
    EXPECT_GT(distance(mean(*worn, lx - 2, ly - 2, 5, 5), mean(*bare, lx - 2, ly - 2, 5, 5)), 10.0);

    // A quick tap on the face starts nothing.
    std::ostringstream t;
    t << TO_TRY_ON << "tap " << x << " " << y << "\nwait 600\ndump tapped.json\n";
    auto tapped = script(t.str());
    ASSERT_EQ(tapped.exitCode, 0) << tapped.output;
    EXPECT_TRUE(visible(dump("tapped.json"), lipstick));
    EXPECT_EQ(countReports(server->reports(), "Select Try-On Compare"), 1);
}

TEST_F(FavoritesShareFlow, TheLastOfManyScrollsIntoViewAndRemovalKeepsItsThumbnail) {
    std::string list = "[";
    for (int i = 1; i <= 25; ++i)
        list += (i > 1 ? "," : "") + favoriteJson(200 + i, i == 25 ? "Lip Gloss" : "Lipstick");
    seedFavorites(list + "]");
    std::ostringstream s;
    s << TO_TRY_ON << "tap btnFavorite\nwait 300\n";
    for (int i = 0; i < 6; ++i) s << "drag " << PANEL << "/listArea 0 -600 300\nwait 100\n";
    s << "wait 2000\ndump scrolled.json\n"
      << "tap " << PANEL << "/listArea/container/holder/thumb24/art/productFavorite\nwait 200\n"
      << "dump removed.json\n";
    auto r = script(s.str());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto tree = dump("scrolled.json");
    const auto* area = findPath(tree, std::string(PANEL) + "/listArea");
    const auto* last = findPath(tree, std::string(PANEL) + "/listArea/container/holder/thumb24");
    ASSERT_TRUE(area && last);
    const auto& ab = (*area)["bounds"];
    const auto& lb = (*last)["bounds"];
    // The list area's bounds include the list; its own box starts where the panel does.
    const auto* frame = findPath(tree, std::string(PANEL) + "/frame");
    ASSERT_TRUE(frame);
    const double panelBottom =
        (*frame)["bounds"][1].get<double>() + (*frame)["bounds"][3].get<double>();
    EXPECT_LE(lb[1].get<double>() + lb[3].get<double>(), panelBottom) << ab.dump();
    EXPECT_GE(lb[1].get<double>(), (*frame)["bounds"][1].get<double>());

    auto removed = dump("removed.json");
    const std::string thumb = std::string(PANEL) + "/listArea/container/holder/thumb24/art/";
    EXPECT_EQ((*findPath(removed, thumb + "productFavorite"))["frame"], 1);
    EXPECT_TRUE(visible(removed, thumb + "cover"));
    const std::string stored = storedFavorites();
    EXPECT_EQ(stored.find("225 - Rose"), std::string::npos) << stored;
    EXPECT_NE(stored.find("224 - Rose"), std::string::npos) << stored;
}

TEST_F(FavoritesShareFlow, AHeartSetInTheProductBarIsInThePanelAfterARestart) {
    const std::string heart = "MultiDevice/View/bottomSubnav/faceTracking/productFavorite";
    auto first = script(std::string(TO_TRY_ON) + "dump start.json\nmodel worn.json\ntap " + heart +
                        "\nwait 200\ndump hearted.json\n");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    auto button = [](const nlohmann::json& tree) {
        const auto* b = findPath(tree, "MultiDevice/View/bottomNav/btnFavorite");
        return b ? (*b)["alpha"].get<double>() : -1.0;
    };
    EXPECT_NEAR(button(dump("start.json")), 0.3, 1e-9) << "no favourite yet";
    EXPECT_NEAR(button(dump("hearted.json")), 1.0, 1e-9);
    const auto shade = dump("worn.json")["selectedSwatchDetails"];
    ASSERT_TRUE(shade.is_array() && shade.size() > 4) << shade.dump();

    // The app quit normally and starts again on the same stores.
    auto second =
        script(std::string(TO_TRY_ON) + "tap btnFavorite\nwait 300\ndump panel.json\n" + "tap " +
               PANEL + "/listArea/container/holder/thumb0/art/productFavorite\nwait 200\n");
    ASSERT_EQ(second.exitCode, 0) << second.output;
    auto panel = dump("panel.json");
    const std::string list = std::string(PANEL) + "/listArea/container/holder/";
    EXPECT_FALSE(findPath(panel, list + "thumb1"));
    const auto* line = findPath(panel, list + "thumb0/art/productDetails/line");
    ASSERT_TRUE(line) << panel.dump();
    EXPECT_EQ((*line)["text"], shade[ShadeRecord::PRODUCT_LINE]);
    // Removed in the panel and never closed: the store has it already.
    EXPECT_EQ(storedFavorites(), "[]") << "the heart is written at once";
}

// Closing the panel re-checks the bottom bar's favourites button; with none left the button goes
// off and a fresh search refills the results strip, which shows it from the top again.
TEST_F(FavoritesShareFlow, ClosingThePanelWithNoneLeftTurnsTheButtonOffAndSearchesAgain) {
    struct Case {
        const char* name;
        int stored;
        double buttonAlpha;
        bool searchedAgain;
    };
    for (const Case& c : {Case{"none left", 1, 0.3, true}, Case{"one left", 2, 1.0, false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(restart(c.name));
        std::string list = "[";
        for (int i = 0; i < c.stored; ++i) list += (i ? "," : "") + favoriteJson(301 + i);
        seedFavorites(list + "]");
        // The strip is scrolled down by hand first, slowly and held still before the finger is
        // lifted, so that it does not glide on.
        std::ostringstream s;
        s << TO_TRY_ON << "press 630 900\n";
        for (int y = 880; y >= 500; y -= 20) s << "wait 33\nmove 630 " << y << "\n";
        s << "wait 500\nrelease 630 500\nwait 2000\ndump scrolled.json\ntap btnFavorite\n"
          << "wait 300\n"
          << "tap " << PANEL << "/listArea/container/holder/thumb0/art/productFavorite\n"
          << "wait 200\ntap " << PANEL << "/btnSave\nwait 1500\ndump closed.json\n";
        auto r = script(s.str());
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const char* strip = "MultiDevice/View/colorScroller/panel/container/holder";
        auto scrolled = dump("scrolled.json");
        const auto* before = findPath(scrolled, strip);
        ASSERT_TRUE(before);
        ASSERT_LT((*before)["y"].get<double>(), -100) << "the strip was scrolled";

        auto closed = dump("closed.json");
        EXPECT_FALSE(findPath(closed, PANEL));
        const auto* b = findPath(closed, "MultiDevice/View/bottomNav/btnFavorite");
        ASSERT_TRUE(b);
        EXPECT_NEAR((*b)["alpha"].get<double>(), c.buttonAlpha, 1e-9);
        EXPECT_FALSE(visible(closed, "MultiDevice/View/loadingAnim"));
        const auto* after = findPath(closed, strip);
        ASSERT_TRUE(after);
        if (c.searchedAgain) EXPECT_NEAR((*after)["y"].get<double>(), 0, 1e-6);
        else EXPECT_NEAR((*after)["y"].get<double>(), (*before)["y"].get<double>(), 1e-6);
    }
}

TEST_F(FavoritesShareFlow, ThePhotoIsStretchedToTheTrackerSizeAndHandedToTheShareSheet) {
    struct Case {
        const char* device;
        int width, height;
    };
    for (const Case& c : {Case{"android-720", 360, 640}, Case{"ipad2", 480, 640}}) {
        SCOPED_TRACE(c.device);
        ASSERT_NO_FATAL_FAILURE(restart(c.device));
        // The countdown starts when the tap on the share button ends, one display tick before
        // the tap command returns; the dumps fall half a second into each second of it, then
        // just before and just after its 3.1 seconds.
        auto r = script(std::string(TO_TRY_ON) +
                            "screenshot bars.png\ntap btnShare\nwait 470\ndump count3.json\n"
                            "wait 1000\ndump count2.json\nwait 1000\ndump counting.json\n"
                            "screenshot counting.png\nwait 450\ndump flash.json\nwait 250\n"
                            "dump shared.json\nmodel shared-model.json\ntap btnCompose\n"
                            "wait 300\ndump composed.json\nkey back\nwait 300\ndump closed.json\n"
                            "tap btnClear\nwait 500\nscreenshot plain.png\n",
                        c.device);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        auto counting = dump("counting.json");
        for (auto [file, number] :
             {std::pair{"count3.json", "3"}, std::pair{"count2.json", "2"},
              std::pair{"counting.json", "1"}, std::pair{"flash.json", "1"}}) {
            const auto tree = dump(file);
            const auto* seconds = findPath(tree, "MultiDevice/View/countdown/counter/seconds");
            ASSERT_TRUE(seconds) << file;
            EXPECT_EQ((*seconds)["text"], number) << file;
        }
        for (const char* bar : {"bottomNav", "topNav", "slider"})
            EXPECT_FALSE(visible(counting, std::string("MultiDevice/View/") + bar)) << bar;
        auto shared = dump("shared.json");
        EXPECT_FALSE(findPath(shared, "MultiDevice/View/countdown"));
        EXPECT_TRUE(findPath(shared, "MultiDevice/View/share"));
        EXPECT_TRUE(visible(shared, "MultiDevice/View/loadingAnim"));
        EXPECT_EQ(dump("shared-model.json")["shareBitmap"], nlohmann::json({c.width, c.height}));

        auto shares = dump("composed.json")["device"]["shares"];
        ASSERT_EQ(shares.size(), 1u);
        EXPECT_EQ(shares[0]["picture"], nlohmann::json({c.width, c.height}));
        EXPECT_TRUE(shares[0]["subject"].is_string());

        auto closed = dump("closed.json");
        EXPECT_FALSE(findPath(closed, "MultiDevice/View/share"));
        EXPECT_TRUE(visible(closed, "MultiDevice/View/bottomNav"));
        EXPECT_FALSE(visible(closed, "MultiDevice/View/loadingAnim"));

        // The server keeps the photo as a "user_share" upload.
        const std::string file =
            sql(server->db(), "SELECT file_name FROM uploads WHERE image_type = "
                              "'user_share' ORDER BY id DESC LIMIT 1");
        ASSERT_FALSE(file.empty());
        auto photo = picture(run.file(std::string(c.device) + "/uploads/" + file));
        ASSERT_TRUE(photo);
        EXPECT_EQ(photo->width(), c.width);
        EXPECT_EQ(photo->height(), c.height);
        // Where the bars were on screen the photo shows the camera picture, not the bars.
        auto bars = picture(run.file("bars.png"));
        auto count = picture(run.file("counting.png"));
        ASSERT_TRUE(bars && count);
        const double k = double(c.height) / bars->height();
        const int band = int(bars->height() * 0.05);
        const Rgb topBar = mean(*bars, 0, 0, bars->width() / 2, band);
        const Rgb topCamera = mean(*count, 0, 0, count->width() / 2, band);
        const Rgb topPhoto = mean(*photo, 0, 0, photo->width() / 2, int(band * k));
        EXPECT_LT(distance(topPhoto, topCamera), 25);
        EXPECT_GT(distance(topPhoto, topBar), 25);
        // The logo sits at the photo's lower left, where the camera picture alone is different.
        const int logoH = int(photo->height() * 0.04);
        const Rgb logo = mean(*photo, 0, photo->height() - logoH, photo->width() / 4, logoH);
        const Rgb plain =
            mean(*count, 0, count->height() - int(logoH / k), count->width() / 4, int(logoH / k));
        EXPECT_GT(distance(logo, plain), 10);
        // Nor the bottom bar, right of the logo.
        const int bottom = bars->height() - band;
        const Rgb bottomBar = mean(*bars, bars->width() / 2, bottom, bars->width() / 2, band);
        const Rgb bottomCamera = mean(*count, count->width() / 2, bottom, count->width() / 2, band);
        const Rgb bottomPhoto = mean(*photo, photo->width() / 2, photo->height() - int(band * k),
                                     photo->width() / 2, int(band * k));
        EXPECT_LT(distance(bottomPhoto, bottomCamera), 25);
        EXPECT_GT(distance(bottomPhoto, bottomBar), 25);

        // The makeup: where the screen with the shade worn differs from the one after clear-all
        // (the camera picture is a still), the photo looks like the worn one.
        auto bare = picture(run.file("plain.png"));
        ASSERT_TRUE(bare);
        const double kx = double(c.width) / bars->width();
        Rgb worn, none, shot;
        int n = 0;
        for (int y = bars->height() / 10; y < bars->height() * 7 / 10; ++y)
            for (int x = 0; x < bars->width() * 7 / 10; ++x) {
                const Rgb w = mean(*bars, x, y, 1, 1), p = mean(*bare, x, y, 1, 1);
                if (distance(w, p) < 20) continue;
                const Rgb o = mean(*photo, std::min(int(x * kx), c.width - 1),
                                   std::min(int(y * k), c.height - 1), 1, 1);
                worn = {worn.r + w.r, worn.g + w.g, worn.b + w.b};
                none = {none.r + p.r, none.g + p.g, none.b + p.b};
                shot = {shot.r + o.r, shot.g + o.g, shot.b + o.b};
                ++n;
            }
        ASSERT_GT(n, 200) << "the shade changes the lips on screen";
        auto avg = [n](const Rgb& v) { return Rgb{v.r / n, v.g / n, v.b / n}; };
        EXPECT_LT(distance(avg(shot), avg(worn)), distance(avg(shot), avg(none)) / 2);
        std::string reports = server->reports();
        EXPECT_NE(reports.find("Compose Share"), std::string::npos);
        EXPECT_NE(reports.find("Close Share"), std::string::npos);
    }
}

TEST_F(FavoritesShareFlow, LeavingTheAppDuringTheCountdownTakesNoPhoto) {
    auto r = script(std::string(TO_TRY_ON) +
                    "tap btnShare\nwait 1000\ndeactivate\nwait 3000\ndump left.json\n"
                    "model left-model.json\nactivate\nwait 300\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto left = dump("left.json");
    EXPECT_FALSE(findPath(left, "MultiDevice/View/countdown"));
    EXPECT_FALSE(findPath(left, "MultiDevice/View/share"));
    EXPECT_TRUE(visible(left, "MultiDevice/View/bottomNav"));
    EXPECT_TRUE(visible(left, "MultiDevice/View/topNav"));
    EXPECT_TRUE(dump("left-model.json")["shareBitmap"].is_null());
}

TEST_F(FavoritesShareFlow, AbsentFieldsOfAFavouriteReadAsNothing) {
    // A favourite stored with the catalogue's absent marker as its brand, shade and product line.
    std::string record = favoriteJson(301);
    for (const char* field : {"\"Maison Rose\"", "\"Velvet Matte\"", "\"301 - Rose - Matte\""})
        record.replace(record.find(field), std::string(field).size(), "\"NULL\"");
    seedFavorites("[" + record + "]");
    auto r = script(std::string(TO_TRY_ON) + "tap btnFavorite\nwait 300\ndump panel.json\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto panel = dump("panel.json");
    const std::string details = std::string(PANEL) + "/listArea/container/holder/thumb0/art/"
                                                     "productDetails/";
    for (const char* field : {"brand", "line", "color"}) {
        SCOPED_TRACE(field);
        const auto* text = findPath(panel, details + field);
        ASSERT_TRUE(text) << panel.dump();
        EXPECT_EQ((*text)["text"], "");
    }
}
