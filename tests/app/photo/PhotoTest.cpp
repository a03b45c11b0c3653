// The try-on compositor: which renderers `classes` creates, the layer stack, the fixed draw order
// with the lip exclusion, the clear operations and the accessory contract.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "app/makeup/MakeupRenderer.h"
#include "app/model/Model.h"
#include "app/photo/Photo.h"
#include "app/types/AssetType.h"
#include "platform/display/BitmapData.h"

using namespace veluna;

namespace {

// Wraps the body in a single root element, since an XML document needs one, so a body can hold no,
// one or several ui elements. pugixml copies the text while loading, so the temporary string may
// go away. The caller keeps the document and passes Photo a plain pointer to it.
std::unique_ptr<pugi::xml_document> uiWith(const std::string& body) {
    auto doc = std::make_unique<pugi::xml_document>();
    doc->load_string(("<config>" + body + "</config>").c_str());
    return doc;
}

std::string classesElement(const std::string& value) {
    return "<ui attribute=\"classes\" value=\"" + value + "\"/>";
}

// Landmarks of a plausible face, so renderers have something to draw over.
std::vector<Point> facePoints() {
    // The pixel checks below rely on this grid: ten points to a row, 12 apart across and 30 apart
    // down. Point 0 is at (200, 250), point 60 starts the last row at (200, 430) and point 67 ends
    // it at (284, 430), so dots of radius 4 never touch.
    std::vector<Point> p(68);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = {200.0 + double(i % 10) * 12.0, 250.0 + double(i / 10) * 30.0};
    return p;
}

// Replaces one makeup entry and leaves the others as they are: the dictionary is taken out,
// changed and written back whole. The third element is the one found at Model::MAKEUP_ID. An id of
// -1 means the type is not applied, which is how a test takes an entry back.
void apply(Model& m, const std::string& key, int id = 5) {
    ValueDict d = m.makeupValues.asDict();
    d[key] = Value::list({Value::list({"81202C"}), 1.0, id, ""});
    m.makeupValues = Value::dict(d);
}

TEST(PhotoClasses, CreatesExactlyTheNamedRenderers) {
    struct Case {
        std::string body;
        std::vector<std::string> created;
    };
    // Names must match exactly. In the row with " blush,Blush,lipliner,eyeliner" the leading space
    // and the capital keep both blush entries from matching, so only the eyeliner is created.
    const Case cases[] = {
        {classesElement("eyeshadow,foundation,bronzer,lipstick,lipgloss,eyebrows,blush"),
         {"eyeshadow", "foundation", "bronzer", "lipstick", "lipgloss", "eyebrows", "blush"}},
        {classesElement("eyeshadow,foundation"), {"eyeshadow", "foundation"}},
        {classesElement(" blush,Blush,lipliner,eyeliner"), {"eyeliner"}},
        {classesElement("lipstick,lipliner"), {"lipstick"}},
        // The last classes element counts.
        {classesElement("lipstick") + classesElement("blush"), {"blush"}},
        {"<ui attribute=\"other\" value=\"blush\"/>", {}},
        {"", {}},
    };
    // Asked for in each row, whether listed in `created` or not, so a renderer too many fails the
    // test just as a missing one does.
    const char* all[] = {"eyeshadow", "eyeliner", "foundation", "bronzer",
                         "lipstick",  "lipgloss", "eyebrows",   "blush"};
    for (const Case& c : cases) {
        // A new model and compositor for each row, so no renderer from the row before can answer.
        Model model;
        auto ui = uiWith(c.body);
        Photo photo(model, ui.get());
        for (const char* key : all) {
            bool expected = std::find(c.created.begin(), c.created.end(), key) != c.created.end();
            EXPECT_EQ(photo.renderer(key) != nullptr, expected) << c.body << ": " << key;
            if (expected) {
                // The renderer must hang in the layer of its own name, otherwise the stack order
                // checked further down would say nothing about what is painted over what.
                EXPECT_EQ(photo.renderer(key)->parent(), photo.layer(key).get());
            }
        }
    }
    // A null UI document is accepted and gives a compositor without renderers.
    Model model;
    Photo none(model, nullptr);
    EXPECT_EQ(none.renderer("lipstick"), nullptr);
}

// No accessory factory is passed here, so the slots named in `classes` stay empty while the
// lipstick in the same list is still created. An empty slot answers with null.
TEST(PhotoClasses, AccessorySlotsWithoutAnAccessoryCreateNothing) {
    Model model;
    auto ui = uiWith(classesElement("hair,headwear,glasses,neckwear,earring,lipstick"));
    Photo photo(model, ui.get());
    for (const char* key : {"hair", "headwear", "glasses", "neckwear", "earrings"})
        EXPECT_EQ(photo.accessory(key), nullptr) << key;
    EXPECT_EQ(photo.myHair(), nullptr);
    ASSERT_NE(photo.renderer("lipstick"), nullptr);
    photo.updateAssets(); // nothing to update, no failure
}

TEST(PhotoLayers, OneLayerPerSlotAtTheOriginWithPointsAndLogoOnTop) {
    Model model;
    auto ui = uiWith(classesElement("lipstick"));
    Photo photo(model, ui.get());
    for (const char* name :
         {"hair", "headwear", "glasses", "necklace", "earrings", "eyeshadow", "eyeliner",
          "foundation", "bronzer", "lipstick", "lipgloss", "eyebrows", "blush"}) {
        auto layer = photo.layer(name);
        ASSERT_NE(layer, nullptr) << name;
        EXPECT_EQ(layer->parent(), &photo);
        EXPECT_TRUE(layer->matrix().isIdentity()) << name;
    }
    // Face-wide colour at the bottom, then eyes, brows and lips, then the worn accessories.
    std::vector<std::string> stack;
    for (const auto& child : photo.children()) stack.push_back(child->name);
    EXPECT_EQ(stack,
              (std::vector<std::string>{"foundation", "bronzer", "blush", "eyeshadow", "eyeliner",
                                        "eyebrows", "lipstick", "lipgloss", "necklace", "hair",
                                        "earrings", "glasses", "headwear", "points", "logo"}));
    int n = photo.numChildren();
    EXPECT_EQ(photo.getChildAt(n - 1), photo.logo);
    EXPECT_FALSE(photo.logo->visible);
    EXPECT_EQ(photo.getChildAt(n - 2), photo.points);
}

// Photo takes the model and the document from the members above it. Members are built from top to
// bottom and destroyed in reverse, so `photo` has to stay last.
struct PhotoFrame : ::testing::Test {
    Model model;
    std::unique_ptr<pugi::xml_document> ui =
        uiWith(classesElement("eyeshadow,foundation,bronzer,lipstick,lipgloss,eyebrows,blush"));
    Photo photo{model, ui.get()};
    // The landmarks arrive after Photo has been built, so drawing has to read them from the model
    // at the time of the call.
    void SetUp() override { model.pts = facePoints(); }
};

// Visibility is worked out anew in each drawMakeup from the ids in the model, so the steps below
// change the model, draw and then look at the flags.
TEST_F(PhotoFrame, DrawsOnlyAppliedTypesAndLipsExcludeEachOther) {
    photo.drawMakeup();
    EXPECT_FALSE(photo.renderer("lipstick")->visible);

    apply(model, "lipgloss");
    photo.drawMakeup();
    EXPECT_TRUE(photo.renderer("lipgloss")->visible);

    // Lipstick applied after lip gloss (the controller resets the gloss entry).
    apply(model, "lipgloss", -1);
    apply(model, "lipstick");
    photo.drawMakeup();
    EXPECT_TRUE(photo.renderer("lipstick")->visible);
    EXPECT_FALSE(photo.renderer("lipgloss")->visible);

    // Both applied at once: the gloss, walked later, hides the lipstick.
    apply(model, "lipgloss");
    photo.drawMakeup();
    EXPECT_FALSE(photo.renderer("lipstick")->visible);
    EXPECT_TRUE(photo.renderer("lipgloss")->visible);

    // An applied type without a renderer is skipped.
    apply(model, "eyeliner");
    // The eyeliner has a layer but is not among the fixture's classes. There is nothing to look at
    // afterwards: the check is that the draw gets through.
    apply(model, "lipliner");
    photo.drawMakeup();
}

TEST_F(PhotoFrame, CoveredMouthHidesOnlyTheLipsUntilItIsUncovered) {
    struct Case {
        const char* lips; // the lip product worn with the blush and eyeshadow
    };
    for (const Case& c : {Case{"lipstick"}, Case{"lipgloss"}}) {
        SCOPED_TRACE(c.lips);
        for (const char* key : {"lipstick", "lipgloss"}) apply(model, key, -1);
        apply(model, "blush");
        apply(model, "eyeshadow");
        apply(model, c.lips);
        photo.setMouthCovered(false);
        photo.drawMakeup();
        const double lipAlpha = photo.renderer(c.lips)->alpha();
        ASSERT_TRUE(photo.renderer(c.lips)->visible);

        photo.setMouthCovered(true);
        photo.drawMakeup();
        EXPECT_FALSE(photo.renderer(c.lips)->visible);
        for (const char* key : {"blush", "eyeshadow"})
            EXPECT_TRUE(photo.renderer(key)->visible) << key;
        // Still covered on the next frame: still hidden.
        photo.drawMakeup();
        EXPECT_FALSE(photo.renderer(c.lips)->visible);

        photo.setMouthCovered(false);
        photo.drawMakeup();
        EXPECT_TRUE(photo.renderer(c.lips)->visible);
        EXPECT_DOUBLE_EQ(photo.renderer(c.lips)->alpha(), lipAlpha);
    }
}

// clearMakeup works on two sides: it sets the renderers' alpha to 0 and the model's ids to -1.
// Without the second, the next drawMakeup would bring the old shade back.
TEST_F(PhotoFrame, ClearMakeupZeroesAlphaAndResetsTheModelUntilTheNextShade) {
    apply(model, "blush");
    apply(model, "lipstick");
    photo.drawMakeup();
    // Taken from a real draw instead of written as a number, so the last check compares the
    // renderer with itself and holds whatever alpha it picks for this entry.
    double lipAlpha = photo.renderer("lipstick")->alpha();
    ASSERT_GT(lipAlpha, 0);
    photo.clearMakeup();
    for (const char* key : {"blush", "lipstick", "eyeshadow"})
        EXPECT_EQ(photo.renderer(key)->alpha(), 0) << key;
    EXPECT_EQ(model.makeupValues["lipstick"][Model::MAKEUP_ID].toInt(), -1);
    photo.drawMakeup();
    EXPECT_EQ(photo.renderer("lipstick")->alpha(), 0);
    apply(model, "lipstick");
    photo.drawMakeup();
    EXPECT_DOUBLE_EQ(photo.renderer("lipstick")->alpha(), lipAlpha);
}

// Unlike clearMakeup, clearSingle leaves the model alone. The blush entry keeps its id 5, so the
// next drawMakeup restores the alpha it had before.
TEST_F(PhotoFrame, ClearSingleHidesOneTypeUntilItsNextDraw) {
    apply(model, "blush");
    apply(model, "lipstick");
    photo.drawMakeup();
    double blushAlpha = photo.renderer("blush")->alpha();
    photo.clearSingle(AssetType::Blush);
    EXPECT_EQ(photo.renderer("blush")->alpha(), 0);
    EXPECT_GT(photo.renderer("lipstick")->alpha(), 0);
    // A type without a renderer, a number outside the enumeration and an accessory slot with
    // nothing in it must all pass without effect.
    photo.clearSingle(AssetType::Eyeliner); // not created
    photo.clearSingle(AssetType(12345));
    photo.clearSingle(AssetType::Hair);
    EXPECT_EQ(model.makeupValues["blush"][Model::MAKEUP_ID].toInt(), 5);
    photo.drawMakeup();
    EXPECT_DOUBLE_EQ(photo.renderer("blush")->alpha(), blushAlpha);
}

TEST_F(PhotoFrame, DrawPointsShowsOneDotPerLandmarkOnlyWhenAsked) {
    photo.drawPoints();
    EXPECT_FALSE(photo.points->visible);
    photo.showPoints = true;
    photo.drawPoints();
    EXPECT_TRUE(photo.points->visible);
    auto image = BitmapData::create(800, 800, Transparency::Transparent);
    image->draw(*photo.points);
    EXPECT_EQ(image->getPixel32(200, 250), 0xFFFF0000u);
    EXPECT_EQ(image->getPixel32(200 + 2, 250), 0xFFFF0000u);
    EXPECT_EQ(image->getPixel32(200, 250 + 6), 0u);
    EXPECT_EQ(image->getPixel32(206, 265), 0u); // between dots
}

TEST_F(PhotoFrame, DrawPointsRedrawsEveryLandmarkAtItsNewPlaceEachFrame) {
    photo.showPoints = true;
    auto dotsAt = [this](const std::vector<Point>& pts, const BitmapData& image) {
        for (const Point& p : pts) {
            const int x = int(p.x), y = int(p.y);
            EXPECT_EQ(image.getPixel32(x, y), 0xFFFF0000u) << x << "," << y;
            EXPECT_EQ(image.getPixel32(x + 2, y), 0xFFFF0000u) << x << "," << y; // inside r 4
            EXPECT_EQ(image.getPixel32(x, y - 6), 0u) << x << "," << y;          // outside
        }
    };
    photo.drawPoints();
    auto first = BitmapData::create(800, 800, Transparency::Transparent);
    first->draw(*photo.points);
    dotsAt(model.pts, *first);

    // The next frame's points, 6 below: the old dots are gone, the new ones drawn.
    std::vector<Point> old = model.pts;
    for (Point& p : model.pts) p.y += 6;
    photo.drawPoints();
    auto second = BitmapData::create(800, 800, Transparency::Transparent);
    second->draw(*photo.points);
    dotsAt(model.pts, *second);
    EXPECT_EQ(second->getPixel32(int(old[60].x), int(old[60].y) - 3), 0u);
}

// The reverse of a created but unapplied type: the model holds both lip entries while the
// compositor has no lip renderers. Their layers exist but must stay without children, and the two
// renderers that do exist stay hidden.
TEST(PhotoClasses, AppliedTypeWithoutARendererDrawsNothing) {
    Model model;
    model.pts = facePoints();
    auto ui = uiWith(classesElement("eyeshadow,foundation"));
    Photo photo(model, ui.get());
    apply(model, "lipstick");
    apply(model, "lipgloss");
    photo.drawMakeup();
    EXPECT_FALSE(photo.renderer("eyeshadow")->visible);
    EXPECT_FALSE(photo.renderer("foundation")->visible);
    EXPECT_EQ(photo.layer("lipstick")->numChildren(), 0);
    EXPECT_EQ(photo.layer("lipgloss")->numChildren(), 0);
}

// An accessory that records what the compositor asks of it.
struct RecordingAccessory : Accessory {
    // Shared by all accessories of a test, so the log shows the order across slots. It is a
    // reference: the vector has to outlive the compositor that holds the accessories.
    std::vector<std::string>& log;
    std::string key;
    RecordingAccessory(std::vector<std::string>& l, std::string k) : log(l), key(std::move(k)) {}
    // Marks the load as requested but never as finished, so the accessory stays in the loading
    // state until the test sets isLoaded itself.
    void load(const std::string& path) override {
        isLoadRequested = true;
        log.push_back(key + " load " + path);
    }
    void update(const Value&) override { log.push_back(key + " update"); }
    // Leaves both flags alone, so a flag that drops during the test was reset by the compositor
    // and not by this class.
    void unload() override { log.push_back(key + " unload"); }
};

TEST(PhotoAssets, LoadsOnceThenUpdatesAndClearsInOrder) {
    Model model;
    model.project = "Veluna";
    std::vector<std::string> log;
    auto ui = uiWith(classesElement("hair,headwear,glasses,neckwear,earring"));
    // The factory receives the name as written in `classes`, and that name becomes the log key.
    // This is why the log says "earring" although the slot is asked for as "earrings".
    Photo photo(model, ui.get(), [&log](const std::string& slot) {
        return std::make_shared<RecordingAccessory>(log, slot);
    });
    ASSERT_NE(photo.myHair(), nullptr);
    // Names differ between the slot and its layer: the neckwear accessory sits in the layer called
    // necklace.
    EXPECT_EQ(photo.accessory("neckwear")->parent(), photo.layer("necklace").get());
    EXPECT_EQ(photo.accessory("earrings")->parent(), photo.layer("earrings").get());
    // The headwear layer lies above hair and glasses in the stack. With both flags off, neither it
    // nor its children take the pointer.
    EXPECT_FALSE(photo.layer("headwear")->mouseEnabled);
    EXPECT_FALSE(photo.layer("headwear")->mouseChildren);

    ValueDict d = model.assetValues.asDict();
    // The path comes first in an entry. The compositor puts "configs/", the project and a slash
    // before it, so "hair/bob.png" is loaded as "configs/Veluna/hair/bob.png".
    d["glasses"] = Value::list({"glasses/round.png", 9, 1, 1, 1, 1, 1});
    d["hair"] = Value::list({"hair/bob.png", 4, 1, 1, 1, 1, 1});
    model.assetValues = Value::dict(d);

    // The first pass requests a load for the two slots that have an entry, hair first although
    // glasses was set first. The second finds the requests pending and adds nothing.
    photo.updateAssets();
    photo.updateAssets(); // loading: nothing
    EXPECT_EQ(log, (std::vector<std::string>{"hair load configs/Veluna/hair/bob.png",
                                             "glasses load configs/Veluna/glasses/round.png"}));
    log.clear();
    // Only the glasses count as loaded now. The hair is still loading, so it gets neither an
    // update nor a second load.
    photo.myGlasses()->isLoaded = true;
    photo.updateAssets();
    EXPECT_EQ(log, (std::vector<std::string>{"glasses update"}));

    log.clear();
    // The hair is unloaded at once. The glasses log nothing and only lose both flags, which is the
    // state in which updateAssets requested the first load. A makeup key has no accessory and does
    // nothing.
    photo.loadAsset("hair");
    photo.loadAsset("glasses");
    photo.loadAsset("lipstick");
    EXPECT_EQ(log, (std::vector<std::string>{"hair unload"}));
    EXPECT_FALSE(photo.myGlasses()->isLoaded);
    EXPECT_FALSE(photo.myGlasses()->isLoadRequested);

    log.clear();
    photo.clearSingle(AssetType::Earrings);
    EXPECT_EQ(log, (std::vector<std::string>{"earring unload"}));

    log.clear();
    // Values away from the defaults, so the reset to offset 0 and scale 1 can be seen.
    model.offsetHair = {3, 4};
    model.offsetHairScale = {2, 2};
    // Unloads all five slots in a fixed order, including hair and earring, which were already
    // unloaded above, so unload has to bear being called twice.
    photo.clearAssets();
    EXPECT_EQ(log, (std::vector<std::string>{"hair unload", "headwear unload", "glasses unload",
                                             "neckwear unload", "earring unload"}));
    EXPECT_EQ(model.offsetHair.x, 0);
    EXPECT_EQ(model.offsetHairScale.x, 1);
    EXPECT_EQ(model.assetValues["glasses"][Model::ASSET_ID].toInt(), -1);
}

} // namespace
