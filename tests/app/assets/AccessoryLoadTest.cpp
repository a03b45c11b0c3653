// Loading and unloading the accessories' artwork: arrival at frame 1, the hair's shading layer,
// the earring pieces, failing and refused files, unload per accessory, the compositor driving them,
// and the deployment's accessory list (the shipped one included).

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "app/assets/Accessories.h"
#include "app/assets/ArtworkPath.h"
#include "app/assets/Earring.h"
#include "app/assets/Glasses.h"
#include "app/assets/Hair.h"
#include "app/assets/Headwear.h"
#include "app/assets/Neckwear.h"
#include "app/model/Model.h"
#include "platform/core/EventLoop.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace veluna;

namespace {

const char* GLASSES_SVG = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="80">
<g id="product"><g id="frame1"><rect x="-90" y="-20" width="80" height="40"/></g>
<g id="frame2"><rect x="-80" y="-20" width="70" height="40"/></g>
<g id="frame3"><rect x="-70" y="-20" width="60" height="40"/></g></g></svg>)";
const char* HAIR_SVG = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200">
<g id="product"><g id="colored"><rect x="-90" y="-150" width="180" height="200"
fill="#6a3b22"/></g><g id="grayed"><rect x="-80" y="-140" width="40" height="150" fill="#999"/>
</g></g></svg>)";
const char* EARRINGS_SVG = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200">
<g id="product"><g id="left"><circle cx="-100" cy="80" r="8"/></g>
<g id="right"><circle cx="100" cy="80" r="8"/></g></g></svg>)";

// A packaged configuration folder of its own, project "P", with a few artwork files.
struct Artwork : ::testing::Test {
    EventLoop loop{EventLoop::ClockMode::Virtual};
    Model model;
    fs::path root;
    std::string savedRoot;

    Artwork() {
        root = fs::path(::testing::TempDir()) / ("veluna_assets_" + std::to_string(::getpid()));
        fs::create_directories(root / "P" / "art");
        write("P/art/glasses.svg", GLASSES_SVG);
        write("P/art/hair.svg", HAIR_SVG);
        write("P/art/earrings.svg", EARRINGS_SVG);
        write("P/art/plain.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"><rect width="5"
            height="5"/></svg>)");
        write("outside.svg", GLASSES_SVG);
        std::error_code ec;
        fs::create_symlink(root / "outside.svg", root / "P" / "art" / "link.svg", ec);
        fs::create_directory_symlink(root, root / "P" / "up", ec);
        savedRoot = Loader::packageRoot;
        Loader::packageRoot = root.string();
        model.project = "P";
        model.pts.assign(68, Point{300, 400});
    }
    ~Artwork() override {
        Loader::packageRoot = savedRoot;
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void write(const std::string& rel, const std::string& text) {
        std::ofstream(root / rel) << text;
    }
    void settle(WornAccessory& a) {
        loop.runUntil([&] { return a.isLoaded || !a.loadError().empty(); }, 5000);
    }
};

TEST_F(Artwork, ArrivesAtFrameOneAndFollowsTheHeadTurn) {
    auto glasses = make<Glasses>(model);
    glasses->load("configs/P/art/glasses.svg");
    EXPECT_TRUE(glasses->isLoadRequested);
    EXPECT_FALSE(glasses->isLoaded); // never inside the call
    settle(*glasses);
    ASSERT_TRUE(glasses->isLoaded) << glasses->loadError();
    ASSERT_TRUE(glasses->product());
    EXPECT_EQ(glasses->product()->currentFrame(), 1);
    EXPECT_EQ(glasses->product()->parent(), glasses.get());

    // An index beyond the artwork's frames shows its last frame; index 0 its first.
    struct Case {
        int yaw, frame;
    } cases[] = {{5, 2}, {-1, 3}, {0, 1}, {7, 2}};
    for (const Case& c : cases) {
        model.faceRotation = {0, c.yaw, 0};
        glasses->update(Value::list({"art/glasses.svg", 3, 0, 0, 1, 1, 16}));
        EXPECT_EQ(glasses->product()->currentFrame(), c.frame) << c.yaw;
    }

    // Shown as a picture of itself, the artwork still takes the touches that drag it.
    const Point onLens = glasses->localToGlobal({-50, 0});
    EXPECT_EQ(glasses->hitTarget(onLens), glasses.get());
    EXPECT_EQ(glasses->hitTarget(glasses->localToGlobal({0, 500})), nullptr);

    // Unload removes the artwork and the user's offsets, but leaves the flags as they are.
    model.offsetGlasses = {12, 3};
    glasses->unload();
    EXPECT_FALSE(glasses->product());
    EXPECT_EQ(glasses->numChildren(), 0);
    EXPECT_TRUE(glasses->isLoaded);
    EXPECT_EQ(model.offsetGlasses, (Point{0, 0}));
    // Updating without artwork is harmless.
    glasses->update(Value::list({"art/glasses.svg", 3, 0, 0, 1, 1, 16}));
}

TEST_F(Artwork, HairShadesItsGrayedLayer) {
    auto hair = make<Hair>(model);
    hair->load("configs/P/art/hair.svg");
    settle(*hair);
    ASSERT_TRUE(hair->isLoaded) << hair->loadError();
    auto grayed = hair->product()->findByName("grayed");
    auto colored = hair->product()->findByName("colored");
    ASSERT_TRUE(grayed && colored);
    ASSERT_EQ(grayed->filters.size(), 1u);
    const ColorMatrix m = std::get<ColorMatrixFilter>(grayed->filters[0]).matrix;
    EXPECT_EQ(m, Hair::shadingMatrix());
    // Mid grey stays mid grey under the contrast, then the brightness takes it to 30 %.
    EXPECT_EQ(m.apply(0xFF808080) & 0xFF, 38u);
    EXPECT_EQ(m.apply(0xFFFFFFFF) & 0xFF, 65u);
    EXPECT_EQ(m.apply(0xFF000000) & 0xFF, 12u);
    EXPECT_EQ(m.apply(0x80FFFFFF) >> 24, 0x80u);
    EXPECT_TRUE(colored->filters.empty());
    EXPECT_EQ(colored->blendMode, BlendMode::Normal);

    // Hair unload keeps the user's hair offset (the compositor clears that).
    model.offsetHair = {4, 4};
    hair->unload();
    EXPECT_FALSE(hair->product());
    EXPECT_EQ(model.offsetHair, (Point{4, 4}));
}

TEST_F(Artwork, EarringPiecesStartHiddenAndComeOffTogether) {
    auto earrings = make<Earring>(model);
    earrings->load("configs/P/art/earrings.svg");
    settle(*earrings);
    ASSERT_TRUE(earrings->isLoaded) << earrings->loadError();
    ASSERT_TRUE(earrings->left() && earrings->right());
    EXPECT_FALSE(earrings->left()->visible);
    EXPECT_FALSE(earrings->right()->visible);
    earrings->update(Value::list({"art/earrings.svg", 3, 0, 0, 1, 1, 1}));
    EXPECT_TRUE(earrings->left()->visible);
    EXPECT_TRUE(earrings->right()->visible);
    earrings->unload();
    EXPECT_FALSE(earrings->left());
    EXPECT_FALSE(earrings->product());
}

TEST_F(Artwork, FailingAndRefusedFilesLeaveTheAccessoryEmpty) {
    struct Case {
        const char* path;
        bool refused; // refused before any loading starts
    } cases[] = {
        {"configs/P/art/missing.svg", false},
        {"configs/P/art/plain.svg", false}, // no `product` part
        {"configs/P/../outside.svg", true},
        {"configs/P/art/../../outside.svg", true},
        {"configs/P//etc/passwd", true},
        {"configs/P/art/link.svg", true},
        {"configs/P/up/outside.svg", true},
        {"/etc/passwd", true},
        {"configs/../outside.svg", true},
    };
    for (const Case& c : cases) {
        auto hat = make<Headwear>(model);
        hat->load(c.path);
        EXPECT_TRUE(hat->isLoadRequested) << c.path;
        if (c.refused) {
            EXPECT_FALSE(hat->loadError().empty()) << c.path;
        }
        settle(*hat);
        loop.runFor(50);
        EXPECT_FALSE(hat->isLoaded) << c.path;
        EXPECT_FALSE(hat->product()) << c.path;
        EXPECT_FALSE(hat->loadError().empty()) << c.path;
        EXPECT_EQ(confinedArtworkPath(c.path).ok(), !c.refused) << c.path;
    }
}

TEST_F(Artwork, CompositorLoadsOnceThenUpdatesEveryFrame) {
    pugi::xml_document ui;
    ui.load_string(R"(<config><ui attribute="classes" value="glasses,earring,hair"/></config>)");
    auto photo = make<Photo>(model, &ui, accessoryFactory(model));
    Accessory* glasses = photo->myGlasses();
    ASSERT_TRUE(glasses);
    EXPECT_EQ(photo->layer("glasses")->getChildAt(0).get(), glasses);
    EXPECT_EQ(photo->layer("earrings")->getChildAt(0).get(), photo->accessory("earrings"));
    applyAssetProduct(model, {"glasses", 3501, "art/glasses.svg", 0, 0, 1, 1, 16});
    model.eyeMiddle = {360, 500};
    photo->updateAssets();
    EXPECT_TRUE(glasses->isLoadRequested);
    photo->updateAssets(); // loading: nothing more
    settle(*static_cast<WornAccessory*>(glasses));
    ASSERT_TRUE(glasses->isLoaded);
    photo->updateAssets();
    EXPECT_DOUBLE_EQ(glasses->x(), 360);
    EXPECT_DOUBLE_EQ(glasses->y(), 504);

    // loadAsset asks for the file again; clearAssets takes everything off.
    photo->loadAsset("glasses");
    EXPECT_FALSE(glasses->isLoaded);
    photo->updateAssets();
    settle(*static_cast<WornAccessory*>(glasses));
    EXPECT_TRUE(glasses->isLoaded);
    photo->clearAssets();
    EXPECT_FALSE(static_cast<WornAccessory*>(glasses)->product());
    EXPECT_EQ(model.assetValues["glasses"][1].toInt(), -1);
}

TEST(AssetDeployment, ReadsProductsAndSkipsUnsafeRows) {
    const veluna::test::TempDir dir;
    const fs::path file = dir.file("assets_list.xml");
    std::ofstream(file) << R"(<assets wear="1,2,x,9">
        <product kind="glasses" id="1" file="art/g.svg" ox="2" oy="-3" sx="1.1" sy="0.9" n="16"/>
        <product kind="hair" id="2" file="art/h.svg"/>
        <product kind="hat" id="3" file="art/h.svg"/>
        <product kind="neckwear" id="4" file="../n.svg"/>
        <product kind="neckwear" id="5" file="/etc/n.svg"/>
        <product kind="earrings" file="art/e.svg"/>
        <product kind="headwear" id="6" file="art/a.svg" sx="nan"/>
    </assets>)";
    Expected<AssetDeployment> d = readAssetDeployment(file.string());
    ASSERT_TRUE(d) << d.error();
    ASSERT_EQ(d->products.size(), 2u);
    EXPECT_EQ(d->products[0].kind, "glasses");
    EXPECT_EQ(d->products[0].n, 16);
    EXPECT_DOUBLE_EQ(d->products[0].oy, -3);
    EXPECT_DOUBLE_EQ(d->products[1].sx, 1); // defaults
    EXPECT_EQ(d->problems.size(), 6u) << "hat, ../, absolute, no id, nan, wear x";
    EXPECT_EQ(d->wear, (std::vector<int>{1, 2, 9}));

    Model model;
    wearAssets(model, *d);
    EXPECT_EQ(model.assetValues["glasses"][0].toText(), "art/g.svg");
    EXPECT_EQ(model.assetValues["glasses"][1].toInt(), 1);
    EXPECT_EQ(model.assetValues["hair"][1].toInt(), 2);
    EXPECT_EQ(model.assetValues["neckwear"][1].toInt(), -1);

    EXPECT_FALSE(readAssetDeployment("/nonexistent/assets.xml"));
    std::ofstream(file) << "<other/>";
    EXPECT_FALSE(readAssetDeployment(file.string()));
}

// The shipped accessory list names artwork that loads, with the parts each accessory needs.
TEST(AssetDeployment, ShippedArtworkHasItsParts) {
    EventLoop loop{EventLoop::ClockMode::Virtual};
    const std::string configs = std::string(VELUNA_SOURCE_DIR) + "/configs";
    Expected<AssetDeployment> d = readAssetDeployment(configs + "/Veluna/xml/assets.xml");
    ASSERT_TRUE(d) << d.error();
    EXPECT_TRUE(d->problems.empty());
    std::set<std::string> kinds;
    for (const AssetProduct& p : d->products) {
        kinds.insert(p.kind);
        Expected<std::shared_ptr<MovieClip>> clip =
            MovieClip::loadFile(configs + "/Veluna/" + p.file);
        ASSERT_TRUE(clip) << p.file << ": " << clip.error();
        auto product = std::dynamic_pointer_cast<MovieClip>((*clip)->findByName("product"));
        ASSERT_TRUE(product) << p.file;
        if (p.kind == "glasses") {
            EXPECT_EQ(product->totalFrames(), 16) << p.file;
            EXPECT_EQ(p.n, 16);
        }
        if (p.kind == "hair") {
            EXPECT_TRUE(product->findByName("colored")) << p.file;
            EXPECT_TRUE(product->findByName("grayed")) << p.file;
        }
        if (p.kind == "earrings") {
            EXPECT_TRUE(product->findByName("left")) << p.file;
            EXPECT_TRUE(product->findByName("right")) << p.file;
        }
    }
    EXPECT_EQ(kinds,
              (std::set<std::string>{"hair", "glasses", "neckwear", "earrings", "headwear"}));
}

} // namespace
