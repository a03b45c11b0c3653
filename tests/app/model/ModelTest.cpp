/*
 * Exercises the application model along with the colour text helpers, the makeup area table and
 * the product table. Table checks compare addresses, so an entry must be found again as itself
 * rather than as a look-alike. Model checks run against a real store database in a temporary
 * directory and follow one pattern: call a setter, then look at the member, the event sent and the
 * value stored. Several of them pin the order of those effects, or that a reset builds new objects
 * instead of clearing the old ones. The last tests cover a model without stores and the JSON dump.
 */
#include "app/model/Model.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/model/StoreNames.h"
#include "app/types/ColorText.h"
#include "app/types/MakeupArea.h"
#include "platform/display/BitmapData.h"
#include "platform/store/StoreDatabase.h"
#include "support/TempDir.h"

namespace veluna {
namespace {

// Members are built in the order they are declared and destroyed in reverse, so the order matters:
// the database opens inside the directory, and the model holds a pointer to the database.
class ModelTest : public ::testing::Test {
protected:
    test::TempDir dir;
    StoreDatabase stores{dir.path()};
    Model model{&stores};

    // Reads through the same database object the model writes to, so a match alone does not show
    // that the value was flushed; tests that care also ask hasPending().
    Value stored(const char* key) { return stores.store(StoreNames::DEFAULTS).get(key); }
};

TEST(ColorTextTest, HexTextReadsAndWrites) {
    struct Case {
        const char* text;
        uint32_t color;
    };
    // Text that is not purely hex digits gives 0 as a whole, with no partial result: "zz0000" is
    // not read as its trailing zeros, and the "0x" prefix and a sign are refused too. Nine digits
    // such as "1ffffffff" exceed 32 bits and also give 0 instead of being cut to ffffffff.
    const Case reads[] = {
        {"81202c", 0x81202C}, {"81202C", 0x81202C}, {"ff00", 0xFF00}, {"0", 0},        {"", 0},
        {"zz0000", 0},        {"0x12", 0},          {"-1", 0},        {"1ffffffff", 0}};
    for (const Case& c : reads) EXPECT_EQ(colorFromHexText(c.text), c.color) << c.text;
    // Writing does not pad to six digits, so 0x00FF00 becomes "ff00". The reader accepts such
    // short text, which is what lets a stored colour survive the round trip.
    const Case writes[] = {
        {"81202c", 0x81202C}, {"ff00", 0x00FF00}, {"0", 0}, {"ffffff", 0xFFFFFF}};
    for (const Case& c : writes) EXPECT_EQ(colorToHexText(c.color), c.text);
}

TEST(ColorTextTest, UpperCaseFirstLetter) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Every word is treated, not just the first, and the remaining letters are lowered: "lIp
    // GlOsS" becomes "Lip Gloss". Text already in that form passes through unchanged, as does
    // empty text.
    const Case cases[] = {{"lip gloss", "Lip Gloss"}, {"LIP GLOSS", "Lip Gloss"},
                          {"lIp GlOsS", "Lip Gloss"}, {"Lip Gloss", "Lip Gloss"},
                          {"eyeshadow", "Eyeshadow"}, {"EYESHADOW", "Eyeshadow"},
                          {"Lipstick", "Lipstick"},   {"", ""}};
    for (const Case& c : cases) EXPECT_EQ(upperCaseFirstLetter(c.in), c.out) << c.in;
}

// Lookup by area is case sensitive, so "lip gloss" finds nothing although "Lip Gloss" does. An
// asset type without a makeup area, such as Eyeliner, yields null, and callers have to expect
// that. The closing loop compares addresses, so two areas sharing an asset type would make one of
// them fail.
TEST(MakeupAreaTest, EveryAreaMapsToItsKeyAndType) {
    ASSERT_NE(MakeupArea::find("Lip Gloss"), nullptr);
    EXPECT_EQ(MakeupArea::find("Lip Gloss")->key, "lipgloss");
    EXPECT_EQ(MakeupArea::find("Lip Gloss")->assetType, AssetType::Lipgloss);
    EXPECT_EQ(MakeupArea::find("lip gloss"), nullptr);
    EXPECT_EQ(MakeupArea::forAssetType(AssetType::Eyeliner), nullptr);
    for (const auto& a : MAKEUP_AREAS) EXPECT_EQ(MakeupArea::forAssetType(a.assetType), &a);
}

// Position in the table is part of the contract here. The area spelling is deliberately uneven,
// "Lipstick" and "Lip Gloss" but "eyeshadow", and differs from both key and label, so the three
// texts cannot stand in for one another.
TEST(MakeupAreaTest, AreasFollowTheSlideMenuRows) {
    struct Row {
        const char* area;
        const char* key;
        AssetType type;
        const char* label;
    };
    const Row rows[] = {{"Lipstick", "lipstick", AssetType::Lipstick, "Lipstick"},
                        {"Lip Gloss", "lipgloss", AssetType::Lipgloss, "Lip Gloss"},
                        {"eyeshadow", "eyeshadow", AssetType::Eyeshadow, "Eyeshadow"},
                        {"eyebrows", "eyebrows", AssetType::Eyebrows, "Eyebrows"},
                        {"blush", "blush", AssetType::Blush, "Blush"},
                        {"bronzer", "bronzer", AssetType::Bronzer, "Bronzer"},
                        {"foundation", "foundation", AssetType::Foundation, "Foundation"}};
    // A fatal check, because the loop below indexes both tables with the same counter and would
    // run past the end of a shorter MAKEUP_AREAS.
    ASSERT_EQ(MAKEUP_AREAS.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(MAKEUP_AREAS[i].area, rows[i].area) << i;
        EXPECT_EQ(MAKEUP_AREAS[i].key, rows[i].key) << i;
        EXPECT_EQ(MAKEUP_AREAS[i].assetType, rows[i].type) << i;
        EXPECT_EQ(MAKEUP_AREAS[i].label, rows[i].label) << i;
    }
}

TEST(ProductTableTest, KeysTypesAndClassTokensNameOneProductEach) {
    for (const Product& p : PRODUCTS) {
        // Comparing with &p demands that kind and key together are unique; with a duplicate, the
        // lookup would return one entry and the other would fail.
        EXPECT_EQ(findProduct(p.kind, p.key), &p) << p.key;
        if (p.type) {
            EXPECT_EQ(findProduct(*p.type), &p) << p.key;
        }
        if (!p.className.empty()) {
            EXPECT_EQ(findProductByClass(p.className), &p) << p.key;
        }
        // Whatever a `classes` token creates has a layer to go into.
        EXPECT_EQ(p.className.empty(), p.layer.empty()) << p.key;
        // Exclusion has to be mutual: if one product names another in excludes, that one must name
        // the first in return. The partner is looked up among the Makeup products, whatever the
        // kind of p.
        if (!p.excludes.empty()) {
            EXPECT_EQ(findProduct(ProductKind::Makeup, p.excludes)->excludes, p.key) << p.key;
        }
    }
    EXPECT_EQ(findProductByClass("earring")->key, "earrings");
    EXPECT_EQ(findProductByClass("lipliner"), nullptr);
    // An empty token must find nothing; matching it literally would hit a product whose className
    // is empty.
    EXPECT_EQ(findProductByClass(""), nullptr);
}

TEST_F(ModelTest, FreshModelHasTheDocumentedDefaults) {
    EXPECT_EQ(model.makeupArea(), "Lipstick");
    EXPECT_EQ(model.section(), "Scout");
    EXPECT_EQ(static_cast<int>(model.assetType), 103);
    EXPECT_EQ(model.userID, -1);
    EXPECT_EQ(model.OS_SDK_Version, 22);
    EXPECT_EQ(model.tolerance, 10);
    EXPECT_EQ(model.featuredSelected, "Default");
    EXPECT_EQ(model.offsetHairScale, (Point{1, 1}));
    // The loop visits only the keys in MAKEUP_KEYS, so an extra entry under another key would go
    // unnoticed without the size check. The same holds for the asset dictionary below.
    ASSERT_EQ(model.makeupValues.size(), 9u);
    for (const char* key : Model::MAKEUP_KEYS)
        EXPECT_EQ(model.makeupValues[key], Value::list({-1, 1, -1, ""})) << key;
    ASSERT_EQ(model.assetValues.size(), 5u);
    for (const char* key : Model::ASSET_KEYS)
        EXPECT_EQ(model.assetValues[key], Value::list({"", -1, 1, 1, 1, 1, 1})) << key;
    // Nothing is persisted by construction.
    EXPECT_FALSE(stores.store(StoreNames::DEFAULTS).has(StoreNames::KEY_HEX));
}

TEST_F(ModelTest, HexIsPersistedAsLowerCaseHexWithoutLeadingZeros) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0x00FF00, "ff00"}, {0, "0"}, {0x81202C, "81202c"}, {0x0000CC, "cc"}};
    for (auto [color, text] : cases) {
        // Each call must leave nothing pending, so setHex flushes by itself and the caller need
        // not. Zero is stored as "0", not as empty text, and 0x0000CC as "cc".
        model.setHex(color);
        EXPECT_EQ(model.hex(), color);
        EXPECT_EQ(stored(StoreNames::KEY_HEX), Value(text));
        EXPECT_FALSE(stores.store(StoreNames::DEFAULTS).hasPending()) << "not flushed";
    }
}

// Inside the callback the getter already returns the new area, so a subscriber can read the model
// directly. Code that reads the store from such a callback would still get the previous area.
TEST_F(ModelTest, MakeupAreaWithoutTopBarAnnouncesThenPersists) {
    int announced = 0;
    auto sub = model.on(Model::MAKEUP_AREA_UPDATED, [&] {
        ++announced;
        EXPECT_EQ(model.makeupArea(), "eyeshadow");
        // Subscribers run before the area is written.
        EXPECT_FALSE(stored(StoreNames::KEY_MAKEUP_SECTION) == Value("eyeshadow"));
    });
    model.setMakeupArea("eyeshadow");
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(stored(StoreNames::KEY_MAKEUP_SECTION), Value("eyeshadow"));
}

// The title is the section, a space and the area with its words capitalised, so "eyeshadow" shows
// as "Eyeshadow". Four setter calls give exactly four titles: each change reports once, and
// installing the handler does not itself send the current title.
TEST_F(ModelTest, TitleFollowsSectionAndArea) {
    std::vector<std::string> titles;
    model.setTitleHandler([&](const std::string& t) { titles.push_back(t); });
    model.setMakeupArea("Lip Gloss");
    model.setSection("Try-On");
    model.setMakeupArea("eyeshadow");
    model.setSection("Scout");
    EXPECT_EQ(titles, (std::vector<std::string>{"Scout Lip Gloss", "Try-On Lip Gloss",
                                                "Try-On Eyeshadow", "Scout Eyeshadow"}));
}

TEST_F(ModelTest, ResetDictionaryReplacesTheObject) {
    // Copying a Value copies a handle, not the content, so before and the model refer to the same
    // dictionary until the reset.
    Value before = model.makeupValues;
    Value lipstick = before["lipstick"]; // shares the entry list
    lipstick.mutableList()[Model::MAKEUP_INTENSITY] = 0.4;
    lipstick.mutableList()[Model::MAKEUP_ID] = 77;
    int cleared = 0;
    auto sub = model.on(Model::CLEAR_MAKEUP, [&] { ++cleared; });
    model.resetDictionary();
    EXPECT_EQ(cleared, 1);
    // Identity is what counts here. Clearing in place would pass the value checks further down,
    // but it would also wipe the 77 seen through before.
    EXPECT_FALSE(model.makeupValues.sameObject(before));
    // The old holder keeps what it had; the new dictionary is reset.
    EXPECT_EQ(before["lipstick"][Model::MAKEUP_ID], Value(77));
    for (const char* key : Model::MAKEUP_KEYS) {
        EXPECT_EQ(model.makeupValues[key][Model::MAKEUP_INTENSITY].toReal(), 1.0) << key;
        EXPECT_EQ(model.makeupValues[key][Model::MAKEUP_ID], Value(-1)) << key;
    }
    // Entries are distinct lists, not one list shared by all keys.
    EXPECT_FALSE(model.makeupValues["lipstick"].sameObject(model.makeupValues["lipgloss"]));

    Value assets = model.assetValues;
    // The counter is shared by both subscriptions, so reaching exactly 2 also shows that resetting
    // the assets does not send CLEAR_MAKEUP again; that would make it 3.
    auto sub2 = model.on(Model::CLEAR_ASSETS, [&] { ++cleared; });
    model.resetAssetDictionary();
    EXPECT_EQ(cleared, 2);
    EXPECT_FALSE(model.assetValues.sameObject(assets));
}

#ifdef VELUNA_HAVE_DISPLAY
// The model must hand back the very bitmap it was given: comparing the shared pointers would fail
// for a copy with equal pixels.
TEST_F(ModelTest, ShareBitmapAnnounces) {
    int shared = 0;
    auto sub = model.on(Model::SHARE_PHOTO, [&] { ++shared; });
    auto bitmap = std::make_shared<BitmapData>(4, 3);
    model.setShareBitmap(bitmap);
    EXPECT_EQ(shared, 1);
    EXPECT_EQ(model.shareBitmap(), bitmap);
}
#endif

TEST_F(ModelTest, TrackRemembersPageAndNeedsAClient) {
    // With no handler installed this call is dropped rather than queued, which is why only three
    // calls arrive below. It still leaves "Main" behind as the remembered page.
    model.track("Main", "-1", "Before Network");
    std::vector<std::vector<std::string>> sent;
    model.setTrackHandler([&](const std::string& page, const std::string& def,
                              const std::string& action, const std::array<std::string, 6>& rest) {
        std::vector<std::string> call{page, def, action};
        call.insert(call.end(), rest.begin(), rest.end());
        sent.push_back(call);
    });
    model.track("", "-1", "Uses Remembered");
    // A page that is given replaces the remembered one, so the next call with an empty page goes
    // out as "Favorites".
    model.track("Favorites", "Main", "Open", "a", "ignored", "c", "d");
    model.track("", "-1", "Again");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], (std::vector<std::string>{"Main", "-1", "Uses Remembered", "-1", "-1", "-1",
                                                 "-1", "-1", "-1"}));
    // The argument after "a" never reaches the handler: its slot carries "-1" in place of
    // "ignored", while "c" and "d" keep their positions. Slots that were not supplied are filled
    // with "-1" as well, so a call has nine texts in total.
    EXPECT_EQ(sent[1], (std::vector<std::string>{"Favorites", "Main", "Open", "a", "-1", "c", "d",
                                                 "-1", "-1"}));
    EXPECT_EQ(sent[2][0], "Favorites");
}

// A model built without a store pointer skips persistence only; members change and events go out
// as usual.
TEST_F(ModelTest, WithoutStoresSettersStillWork) {
    Model bare;
    int announced = 0;
    auto sub = bare.on(Model::MAKEUP_AREA_UPDATED, [&] { ++announced; });
    bare.setMakeupArea("blush");
    bare.setHex(0x123456);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(bare.hex(), 0x123456u);
}

// Keys are the member names exactly as spelled in code, underscores and capitals included, so
// renaming a member changes the dump. Colours come out as plain integers, a point as [x, y] and a
// rectangle as [x, y, width, height].
TEST_F(ModelTest, JsonDumpUsesFieldNamesAndPlainForms) {
    model.project = "Veluna";
    model.setHex(0x81202C);
    model.uiFeaturedDots = 0xEC1F92;
    model.blush_opacity_offset = 0.75;
    model.screenRect = {0, 0, 640, 1136};
    model.eyeMiddle = {10.5, 20};
    model.pts = {{1, 2}, {3, 4}};
#ifdef VELUNA_HAVE_DISPLAY
    model.setShareBitmap(std::make_shared<BitmapData>(8, 6));
#endif
    nlohmann::json j = model.toJson();
    EXPECT_EQ(j["project"], "Veluna");
    EXPECT_EQ(j["makeupArea"], "Lipstick");
    EXPECT_EQ(j["hex"], 0x81202C);
    EXPECT_EQ(j["uiFeaturedDots"], 0xEC1F92);
    EXPECT_EQ(j["blush_opacity_offset"], 0.75);
    // The JSON library compares integers and floating-point numbers by value, so whole numbers
    // here match members held as doubles.
    EXPECT_EQ(j["screenRect"], nlohmann::json::array({0, 0, 640, 1136}));
    EXPECT_EQ(j["eyeMiddle"], nlohmann::json::array({10.5, 20}));
    EXPECT_EQ(j["pts"][1], nlohmann::json::array({3, 4}));
#ifdef VELUNA_HAVE_DISPLAY
    // A bitmap is dumped as its size only, 8 by 6 here, never its pixels. Without display support
    // the key is still present but null, so readers find the same set of names.
    EXPECT_EQ(j["shareBitmap"], nlohmann::json::array({8, 6}));
#else
    EXPECT_TRUE(j["shareBitmap"].is_null());
#endif
    EXPECT_EQ(j["makeupValues"]["lipgloss"], nlohmann::json::array({-1, 1.0, -1, ""}));
    EXPECT_EQ(j["offsetGlassesScale"], nlohmann::json::array({1, 1}));
    EXPECT_EQ(j["ENVIRONMENT"], Model::ENVIRONMENT);
}

} // namespace
} // namespace veluna
