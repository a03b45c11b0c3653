#include "app/controller/Controller.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/controller/ConfigValues.h"
#include "app/model/Model.h"
#include "app/model/StoreNames.h"
#include "app/types/AssetType.h"
#include "app/types/DeviceType.h"
#include "platform/core/EventLoop.h"
#include "platform/device/Device.h"
#include "platform/store/StoreDatabase.h"
#include "support/TempDir.h"
#ifdef VELUNA_HAVE_DISPLAY
#include "platform/display/Node.h"
#include "platform/input/TouchEvent.h"
#endif

namespace veluna {
namespace {

using Kind = Controller::ConfigFile;

const char* UI_XML = R"(<config><ui id="7" attribute="classes" value="lipstick,blush"/></config>)";
// Holds the cases the settings walk must handle: a colour in hexadecimal and one in decimal, where
// 204 is 0xCC, an attribute given twice, and a word where a number belongs. The later 1.25 must
// win over 0.5, and the word must leave the default of 1.0 in place.
const char* SETTINGS_XML = R"(<config>
  <setting attribute="appID" value="1574"/>
  <setting attribute="appApi" value="00000000000000000000000000000000"/>
  <setting attribute="blush_opacity_offset" value="0.5"/>
  <setting attribute="uiFeaturedBG" value="0xFFFFFF"/>
  <setting attribute="uiFeaturedBorder" value="204"/>
  <setting attribute="uiFeaturedDots" value="0xec1f92"/>
  <setting attribute="blush_opacity_offset" value="1.25"/>
  <setting attribute="lipstick_opacity_offset" value="strong"/>
</config>)";
const char* AMF_XML = R"(<config>
  <amf attribute="AMFPHPGateway" value="https://www.veluna.example/amfphp/gateway.php"/>
  <amf attribute="KRAMF" value="Veluna"/>
</config>)";

// Creates the directories first, because an ofstream does not. The stream is a temporary, closed
// at the end of its statement, so the file is complete when the function returns.
void writeFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

pugi::xml_document parse(const char* text) {
    pugi::xml_document doc;
    doc.load_string(text);
    return doc;
}

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        DeviceProfile profile;
        profile.name = "test";
        profile.width = 640;
        profile.height = 1136;
        profile.dpi = 326;
        profile.manufacturer = "Apple iOS";
        Device::reset(profile);
        model.project = "Veluna";
        controller.setAllLoadedHandler([this] { ++allLoaded; });
        controller.setConfigErrorHandler([this](const std::string& file, const std::string& p) {
            errors.push_back(file + ": " + p);
        });
        controller.setSliderHandler([this](double pos) { sliderPositions.push_back(pos); });
        model.setTrackHandler([this](const std::string&, const std::string&,
                                     const std::string& action,
                                     const std::array<std::string, 6>& rest) {
            // applyAsset puts the product id in this position, so an entry reads like Apply Asset
            // To Image/7.
            tracked.push_back(action + "/" + rest[3]);
        });
    }
    // A null argument leaves that file out. The folder carries the project id that SetUp gives the
    // model, which is where the controller looks.
    void writeProject(const char* ui = UI_XML, const char* settings = SETTINGS_XML,
                      const char* amf = AMF_XML) {
        const std::string base = configs.path() + "/Veluna/xml/";
        if (ui) writeFile(base + "ui.xml", ui);
        if (settings) writeFile(base + "settings.xml", settings);
        if (amf) writeFile(base + "amf.xml", amf);
    }
    // Carries two different ids: 500 + id at position 4 and the plain id at position 5. For id 7
    // these are 507 and 7, so a test can tell which one the controller has used.
    static Value shade(const char* color, int id, const char* finish = "Matte") {
        return Value::list({color, "Line", "Shade", "Brand", 500 + id, id, finish, "", "", "", ""});
    }
    const Value& entry(const char* key) { return model.makeupValues[key]; }

    // The directories come before the store and the controller that use their paths, so they exist
    // first and are destroyed last.
    test::TempDir data;
    test::TempDir configs;
    StoreDatabase stores{data.path()};
    Model model{&stores};
    EventLoop loop{EventLoop::ClockMode::Virtual};
    Controller controller{model, configs.path(), &loop};
    int allLoaded = 0;
    std::vector<std::string> errors;
    std::vector<double> sliderPositions;
    std::vector<std::string> tracked;
};

TEST(ConfigValuesTest, ColourSettings) {
    // Text is decimal unless it starts with 0x in either case, and blanks around it are allowed.
    // Whatever is not a number as a whole gives 0, which a caller cannot tell from black.
    // 0x1FFFFFFFF needs 33 bits, so it gives 0 too instead of being cut to its low 32 bits.
    const std::pair<const char*, uint32_t> cases[] = {{"204", 0x0000CC},
                                                      {"0xcccccc", 0xCCCCCC},
                                                      {"0xCCCCCC", 0xCCCCCC},
                                                      {"0XEc1F92", 0xEC1F92},
                                                      {"0xFFFFFF", 0xFFFFFF},
                                                      {"", 0},
                                                      {"white", 0},
                                                      {"0x", 0},
                                                      {"0xGG", 0},
                                                      {"12ab", 0},
                                                      {"-1", 0},
                                                      {"0x1FFFFFFFF", 0},
                                                      {" 0x10 ", 0x10}};
    for (auto [text, color] : cases) EXPECT_EQ(parseColorSetting(text), color) << text;
}

TEST(ConfigValuesTest, RealSettings) {
    EXPECT_EQ(parseRealSetting("1"), 1.0);
    EXPECT_EQ(parseRealSetting("0.5"), 0.5);
    EXPECT_EQ(parseRealSetting(" 1.5\n"), 1.5);
    // The C library's number parser accepts nan and inf and stops quietly at the first character
    // it cannot use, so these need checks of their own: 1abc and 1,5 must not pass as 1.
    for (const char* bad : {"", "abc", "1abc", "nan", "inf", "1,5"})
        EXPECT_FALSE(parseRealSetting(bad).has_value()) << bad;
}

TEST(ConfigValuesTest, MakeupRenderingTakesItsTwoNamesOnly) {
    using R = Model::MakeupRendering;
    struct Case {
        const char* settings;
        R held;
        R expected;
    };
    const Case cases[] = {
        {R"(<config/>)", R::Classic, R::Classic},
        {R"(<config><setting attribute="makeupRendering" value="true-colour"/></config>)",
         R::Classic, R::TrueColour},
        {R"(<config><setting attribute="makeupRendering" value="classic"/></config>)",
         R::TrueColour, R::Classic},
        {R"(<config><setting attribute="makeupRendering" value="vivid"/></config>)", R::TrueColour,
         R::TrueColour},
        {R"(<config><setting attribute="makeupRendering" value="Classic "/></config>)",
         R::TrueColour, R::TrueColour},
    };
    for (const Case& c : cases) {
        Model m;
        m.makeupRendering = c.held;
        Controller::applySettings(m, parse(c.settings));
        EXPECT_EQ(m.makeupRendering, c.expected) << c.settings;
    }
    EXPECT_EQ(Model().makeupRendering, R::Classic) << "without the setting";
}

TEST(ConfigValuesTest, TryOnClassesKeepOnlyRenderableTokens) {
    struct Case {
        const char* xml;
        std::vector<std::string> classes;
    };
    // The last classes element wins: blush is replaced by eyeliner and hair, not joined with them.
    // Tokens that cannot be rendered, such as lipliner, are dropped, and an element with another
    // attribute is passed over even if its value would fit.
    const Case cases[] = {
        {R"(<config><ui attribute="classes" value="lipstick,lipliner"/></config>)", {"lipstick"}},
        {R"(<config><ui attribute="classes" value="blush"/>
            <ui attribute="classes" value="eyeliner,hair"/></config>)",
         {"eyeliner", "hair"}},
        {R"(<config><ui attribute="logo" value="lipstick"/></config>)", {}},
        {R"(<config><ui attribute="classes" value=""/></config>)", {}},
    };
    for (const Case& c : cases) {
        auto doc = parse(c.xml);
        EXPECT_EQ(tryOnClasses(&doc), c.classes) << c.xml;
    }
    // A controller's document is null until its file has arrived, so a null pointer must give an
    // empty list.
    EXPECT_TRUE(tryOnClasses(nullptr).empty());
}

TEST(ConfigValuesTest, AmfElementsAreTakenByPosition) {
    auto shipped = parse(AMF_XML);
    EXPECT_EQ(amfSettings(&shipped).gateway, "https://www.veluna.example/amfphp/gateway.php");
    EXPECT_EQ(amfSettings(&shipped).prefix, "Veluna");
    auto swapped = parse(R"(<config><amf attribute="AMFPHPGateway" value="Veluna"/>
        <amf attribute="KRAMF" value="https://host/amfphp/gateway.php"/></config>)");
    EXPECT_EQ(amfSettings(&swapped).gateway, "Veluna");
    EXPECT_EQ(amfSettings(&swapped).prefix, "https://host/amfphp/gateway.php");
}

TEST_F(ControllerTest, ShippedConfigurationLoads) {
    Controller shipped(model, VELUNA_SOURCE_DIR "/configs", &loop);
    auto project = Controller::readStartupProject(VELUNA_SOURCE_DIR "/configs");
    ASSERT_TRUE(project) << project.error();
    EXPECT_EQ(*project, "Veluna");
    int done = 0;
    shipped.setAllLoadedHandler([&] { ++done; });
    shipped.setConfigErrorHandler(
        [&](const std::string& f, const std::string& p) { ADD_FAILURE() << f << ": " << p; });
    shipped.loadConfigs();
    loop.runReady();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(model.uiFeaturedBG, 0xFFFFFFu);
    EXPECT_EQ(model.uiFeaturedBorder, 0xCCCCCCu);
    EXPECT_EQ(model.uiFeaturedDots, 0xEC1F92u);
    EXPECT_EQ(model.makeupRendering, Model::MakeupRendering::TrueColour);
    EXPECT_EQ(tryOnClasses(shipped.xmlUI.get()),
              (std::vector<std::string>{"eyeshadow", "foundation", "bronzer", "lipstick",
                                        "lipgloss", "eyebrows", "blush"}));
    EXPECT_EQ(amfSettings(shipped.xmlAMF.get()).prefix, "Veluna");
}

TEST_F(ControllerTest, LoadsThroughTheLoopAndWalksSettings) {
    writeProject();
    controller.loadConfigs();
    EXPECT_EQ(controller.arrivals(), 0) << "completions run on the loop, not inside the request";
    EXPECT_FALSE(controller.xmlSettings);
    loop.runReady();
    // The streamed errors.front() is evaluated only if the check fails, and then the list is not
    // empty.
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(allLoaded, 1);
    EXPECT_TRUE(controller.xmlUI && controller.xmlSettings && controller.xmlAMF);
    EXPECT_EQ(model.uiFeaturedBG, 0xFFFFFFu);
    EXPECT_EQ(model.uiFeaturedBorder, 0x0000CCu);
    EXPECT_EQ(model.uiFeaturedDots, 0xEC1F92u);
    EXPECT_EQ(model.blush_opacity_offset, 1.25) << "a later element overrides an earlier one";
    EXPECT_EQ(model.lipstick_opacity_offset, 1.0) << "unreadable text keeps the default";
    EXPECT_EQ(model.eyeliner_opacity_offset, 1.0);
}

TEST_F(ControllerTest, TheReferenceWhiteIsSixHexDigitsOrStaysTheChartsWhite) {
    struct Case {
        const char* value;
        uint32_t expected;
    };
    const Case cases[] = {
        {"767676", 0x767676}, {"0xF3F3F2", 0xF3F3F2}, {"#eeeeee", 0xEEEEEE},  {"F3F3F", 0xF3F3F2},
        {"white", 0xF3F3F2},  {"1A1A1A", 0xF3F3F2},   {"F3F3F2FF", 0xF3F3F2}, {"", 0xF3F3F2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Model m;
        m.project = "Veluna";
        Controller ctl(m, configs.path(), &loop);
        // The shipped settings with the reference white last.
        std::string settings = SETTINGS_XML;
        settings.insert(settings.rfind("</config>"),
                        std::string("<setting attribute=\"referenceWhite\" value=\"") + c.value +
                            "\"/>");
        writeProject(UI_XML, settings.c_str());
        ctl.loadConfigs();
        loop.runReady();
        EXPECT_EQ(m.referenceWhite, c.expected);
        EXPECT_EQ(m.referenceHex, 0u);
    }
}

TEST_F(ControllerTest, LandmarkModelSettingChoosesTheTrackerModel) {
    struct Case {
        const char* value;
        const char* model;
    };
    for (const Case& c : {Case{"mesh", "mesh"}, Case{"dlib68", "dlib68"}, Case{"Mesh", "dlib68"},
                          Case{"", "dlib68"}}) {
        SCOPED_TRACE(c.value);
        model.landmarkModel = "dlib68";
        const std::string settings =
            std::string(R"(<config><setting attribute="landmarkModel" value=")") + c.value +
            R"("/></config>)";
        writeProject(UI_XML, settings.c_str());
        Controller fresh(model, configs.path(), &loop);
        fresh.loadConfigs();
        loop.runReady();
        EXPECT_EQ(model.landmarkModel, c.model) << "an unknown name keeps the model held";
    }
}

TEST_F(ControllerTest, AnyArrivalOrderStartsTheChainOnce) {
    std::vector<Kind> order{Kind::UI, Kind::Settings, Kind::AMF};
    // next_permutation reaches all six orders only when it starts from the sorted one.
    std::sort(order.begin(), order.end());
    do {
        // Every order gets its own model and controller, so the arrival count starts at zero each
        // time.
        Model m;
        Controller c(m, configs.path(), &loop);
        int calls = 0;
        c.setAllLoadedHandler([&] { ++calls; });
        // Indexed by the numeric value of the enum, so the texts must stand in the order UI,
        // Settings, AMF.
        const char* texts[] = {UI_XML, SETTINGS_XML, AMF_XML};
        for (size_t i = 0; i < order.size(); ++i) {
            // Checked before each arrival, so the handler may not run after only one or two files.
            EXPECT_EQ(calls, 0);
            c.configLoaded(order[i], texts[int(order[i])]);
        }
        // A repeated completion is neither stored again nor counted.
        c.configLoaded(order[0], texts[int(order[0])]);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(c.arrivals(), 3);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(ControllerTest, BadFilesAreReportedByNameAndNotCounted) {
    struct Case {
        const char* settings; // nullptr: the file is missing
        const char* problem;
    };
    // The second text leaves its setting element open and fails as XML; the third is well-formed
    // but has another root. The failure touches that one file only: the other two still arrive,
    // which makes the count 2, and the handler for a complete load must stay silent.
    const Case cases[] = {
        {nullptr, "cannot be read"},
        {"<config><setting attribute=\"appID\" value=\"1\"></config>", "not well-formed XML"},
        {"<settings/>", "no <config> root element"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::string base = dir.path() + "/Veluna/xml/";
        writeFile(base + "ui.xml", UI_XML);
        writeFile(base + "amf.xml", AMF_XML);
        if (c.settings) writeFile(base + "settings.xml", c.settings);
        Controller ctl(model, dir.path(), &loop);
        std::vector<std::string> seen;
        int calls = 0;
        ctl.setAllLoadedHandler([&] { ++calls; });
        ctl.setConfigErrorHandler([&](const std::string& file, const std::string& problem) {
            seen.push_back(file + ": " + problem);
        });
        ctl.loadConfigs();
        loop.runReady();
        ASSERT_EQ(seen.size(), 1u) << c.problem;
        // Searching backwards from position 0 can match only at the start, so this demands that
        // the message begins with the full path of the file.
        EXPECT_EQ(seen[0].rfind(base + "settings.xml: ", 0), 0u) << seen[0];
        EXPECT_NE(seen[0].find(c.problem), std::string::npos) << seen[0];
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(ctl.arrivals(), 2);
        EXPECT_FALSE(ctl.xmlSettings);
    }
}

TEST_F(ControllerTest, InvalidTextInAConfigurationFileIsReplacedWhereItIsRead) {
    // An amf.xml address with a stray Latin-1 byte: the file loads, the value holds U+FFFD.
    test::TempDir dir;
    const std::string base = dir.path() + "/Veluna/xml/";
    writeFile(base + "ui.xml", UI_XML);
    writeFile(base + "settings.xml", SETTINGS_XML);
    writeFile(base + "amf.xml", "<config><amf attribute=\"AMFPHPGateway\" "
                                "value=\"https://www.veluna.example/amf\xB1php/gateway.php\"/>"
                                "<amf attribute=\"KRAMF\" value=\"Veluna\"/></config>");
    Controller ctl(model, dir.path(), &loop);
    int done = 0;
    ctl.setAllLoadedHandler([&] { ++done; });
    ctl.loadConfigs();
    loop.runReady();
    ASSERT_EQ(done, 1);
    EXPECT_EQ(amfSettings(ctl.xmlAMF.get()).gateway,
              "https://www.veluna.example/amf\xEF\xBF\xBDphp/gateway.php");
}

TEST_F(ControllerTest, ProjectIdMustBeAPlainFolderName) {
    // The id becomes part of a path, and this one would lead out of the configuration directory.
    // It is refused once, before the three files are tried, and the message points to startup.xml,
    // where the id is set.
    model.project = "../outside";
    controller.loadConfigs();
    loop.runReady();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("startup.xml"), std::string::npos);
    // A slash would make the id a nested path instead of one folder. Here the refusal comes back
    // as the error of the returned result, not through the error handler.
    writeFile(configs.path() + "/startup.xml", R"(<config><project id="a/b"/></config>)");
    auto unsafe = Controller::readStartupProject(configs.path());
    EXPECT_FALSE(unsafe);
    EXPECT_NE(unsafe.error().find("startup.xml"), std::string::npos);
    auto missing = Controller::readStartupProject(configs.path() + "/missing");
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.error().find("cannot be read"), std::string::npos);
}

TEST_F(ControllerTest, DeploymentOverridesReplaceThePlaceholders) {
    writeProject();
    // The local file sits beside settings.xml and its values take precedence, so the dots colour
    // ends as 0x123456 instead of 0xEC1F92. The secret comes from the environment and appears as
    // an appSecret setting, though neither file has one.
    writeFile(configs.path() + "/Veluna/xml/settings.local.xml",
              R"(<config><setting attribute="appApi" value="0123456789abcdef0123456789abcdef"/>
                 <setting attribute="uiFeaturedDots" value="0x123456"/></config>)");
    setenv("VELUNA_APP_SECRET", "fedcba9876543210", 1);
    controller.loadConfigs();
    loop.runReady();
    // Removed before the first assertion: a failing ASSERT leaves the test at once, and the
    // variable would then stay set for later tests in the same process.
    unsetenv("VELUNA_APP_SECRET");
    ASSERT_EQ(allLoaded, 1);
    // Reads on to the end instead of stopping at the first match, because a later element
    // overrides an earlier one.
    auto last = [&](const char* key) {
        std::string v;
        for (auto s : controller.xmlSettings->document_element().children("setting"))
            if (std::string(s.attribute("attribute").value()) == key)
                v = s.attribute("value").value();
        return v;
    };
    EXPECT_EQ(last("appApi"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(last("appSecret"), "fedcba9876543210");
    EXPECT_EQ(model.uiFeaturedDots, 0x123456u);
}

TEST_F(ControllerTest, MalformedSecretInEnvironmentIsReportedWithoutItsValue) {
    writeProject();
    setenv("VELUNA_APP_SECRET", "NOT-A-SECRET", 1);
    controller.loadConfigs();
    loop.runReady();
    unsetenv("VELUNA_APP_SECRET");
    ASSERT_EQ(errors.size(), 1u);
    // The message has to name the variable so that the setting can be found, but it must not carry
    // the value, which may be a mistyped secret. The three files are in order here, yet the load
    // does not count as complete.
    EXPECT_NE(errors[0].find("VELUNA_APP_SECRET"), std::string::npos);
    EXPECT_EQ(errors[0].find("NOT-A-SECRET"), std::string::npos);
    EXPECT_EQ(allLoaded, 0);
}

TEST_F(ControllerTest, LipGlossClearsLipstickAndKeepsIntensity) {
    model.assetType = AssetType::Lipstick;
    controller.applyAsset(shade("81202c", 7));
    EXPECT_EQ(model.currentMakeup, "lipstick");
    // An entry holds a list of colours, the intensity, the product id and the finish. The id 7
    // comes from position 5 of the record, not the 507 at position 4.
    EXPECT_EQ(entry("lipstick"), Value::list({Value::list({"81202c"}), 1, 7, "Matte"}));

    // The copied Value shares its list with the dictionary, so the write below changes the stored
    // intensity itself.
    Value gloss = model.makeupValues["lipgloss"];
    gloss.mutableList()[Model::MAKEUP_INTENSITY] = 0.6;
    model.assetType = AssetType::Lipgloss;
    controller.applyAsset(shade("ff00aa", 9, "Shimmer"));
    EXPECT_EQ(model.currentMakeup, "lipgloss");
    EXPECT_EQ(entry("lipgloss"), Value::list({Value::list({"ff00aa"}), 0.6, 9, "Shimmer"}));
    // This is the cleared state: -1 for colour and id, intensity back at 1 and no finish. Lipstick
    // and lip gloss cover the same lips, so applying one takes the other off.
    EXPECT_EQ(entry("lipstick"), Value::list({-1, 1, -1, ""}));
    // The slider position follows from the intensity: 0.6 * 300 - 100 = 80, with 0 at -100 and 1
    // at 200.
    EXPECT_NEAR(sliderPositions.back(), 0.6 * 300 - 100, 1e-9);

    // Applying the same gloss again changes nothing but is tracked again.
    Value before = model.makeupValues.clone();
    // Product 9 is already applied, and the id alone decides that, so the black colour and the
    // finish Other are ignored. The snapshot has to be a clone, since a plain copy shares its
    // contents with the dictionary and would change along with it.
    controller.applyAsset(shade("000000", 9, "Other"));
    EXPECT_EQ(model.makeupValues, before);
    EXPECT_EQ(tracked, (std::vector<std::string>{"Apply Asset To Image/7", "Apply Asset To Image/9",
                                                 "Apply Asset To Image/9"}));
}

TEST_F(ControllerTest, ApplyAssetPerProductType) {
    struct Case {
        AssetType type;
        const char* key;
    };
    const Case cases[] = {{AssetType::Blush, "blush"},           {AssetType::Eyebrows, "eyebrows"},
                          {AssetType::Eyeshadow, "eyeshadow"},   {AssetType::Eyeliner, "eyeliner"},
                          {AssetType::Foundation, "foundation"}, {AssetType::Bronzer, "bronzer"}};
    for (const Case& c : cases) {
        Value e = model.makeupValues[c.key];
        // An intensity other than the default shows that applying a product keeps what the user
        // has set.
        e.mutableList()[Model::MAKEUP_INTENSITY] = 0.3;
        model.assetType = c.type;
        // The record ends at position 5, so there is no finish to read and the entry gets an empty
        // text. The stored id must be the 42 at position 5, not the 1 before it.
        controller.applyAsset(Value::list({"abcdef", "", "", "", 1, 42}));
        EXPECT_EQ(model.currentMakeup, c.key);
        EXPECT_EQ(entry(c.key), Value::list({Value::list({"abcdef"}), 0.3, 42, ""})) << c.key;
    }
    Value before = model.makeupValues.clone();
    // This type has no entry in the dictionary, so neither the values nor the current makeup may
    // change. The current makeup is set by hand, so the check does not depend on which case came
    // last in the loop.
    model.assetType = AssetType::Glasses;
    model.currentMakeup = "bronzer";
    controller.applyAsset(shade("123456", 99));
    EXPECT_EQ(model.makeupValues, before);
    EXPECT_EQ(model.currentMakeup, "bronzer");
}

TEST_F(ControllerTest, MakeupAppliedFollowsTheDictionary) {
    EXPECT_FALSE(controller.isMakeupApplied());
    model.assetType = AssetType::Eyeliner;
    // Black is a colour like any other here, so a product must count as applied even when its
    // colour value is zero.
    controller.applyAsset(shade("000000", 3));
    EXPECT_TRUE(controller.isMakeupApplied());
    model.resetDictionary();
    EXPECT_FALSE(controller.isMakeupApplied());
}

TEST_F(ControllerTest, CheckFavorites) {
    EXPECT_FALSE(controller.checkFavorites());
    EXPECT_FALSE(controller.checkFavorites(0));
    Value fav = shade("81202c", 5);
    // Favourites are looked up by the id at position 4. The helper had put 505 there and 5 at
    // position 5; the 12 makes the two easy to tell apart.
    fav.mutableList()[4] = 12;
    // Adds the makeup area as the twelfth value, position 11, behind the eleven of a plain record.
    fav.push("Lipstick");
    LocalStore& s = stores.store(StoreNames::FAVORITES);
    s.set(StoreNames::KEY_FAVORITES, Value::list({fav}));
    s.flush();
    EXPECT_TRUE(controller.checkFavorites());
    // Zero asks whether there is any favourite at all, like the call without an argument; another
    // number asks for that id.
    EXPECT_TRUE(controller.checkFavorites(0));
    EXPECT_TRUE(controller.checkFavorites(12));
    EXPECT_FALSE(controller.checkFavorites(13));
    // Stored data of the wrong type must read as having no favourites.
    s.set(StoreNames::KEY_FAVORITES, Value("not a list"));
    EXPECT_FALSE(controller.checkFavorites(0));
}

TEST_F(ControllerTest, UpperCaseFirstLetterAndInches) {
    // Every word gets its capital, and its remaining letters are lowered.
    EXPECT_EQ(Controller::upperCaseFirstLetter("LiP gLoSs"), "Lip Gloss");
    EXPECT_EQ(Controller::upperCaseFirstLetter("eyeshadow"), "Eyeshadow");
    // Half an inch at the 326 dpi set in SetUp is 163 pixels. The result is unsigned, so a
    // negative length has to give 0 instead of wrapping round to a huge number.
    EXPECT_EQ(controller.inchesToPixels(0.5), 163u);
    EXPECT_EQ(controller.inchesToPixels(0), 0u);
    EXPECT_EQ(controller.inchesToPixels(-1), 0u);
}

TEST_F(ControllerTest, DeviceClassFromManufacturerAndScreen) {
    struct Case {
        const char* manufacturer;
        int width, height;
        int expected;
    };
    // The manufacturer matters as much as the size: 640 by 1136 is IPHONE_6 for Apple but OTHER
    // for Android. 320 by 480 is set to OTHER, whereas 750 by 1334 keeps the 7 assigned before the
    // call.
    const Case cases[] = {
        {"Apple iOS", 1536, 2048, DeviceType::IPAD_RETINA},
        {"Apple iOS", 768, 1024, DeviceType::IPAD_2},
        {"Apple iOS", 640, 1136, DeviceType::IPHONE_6},
        {"Apple iOS", 640, 960, DeviceType::IPHONE_4},
        {"Apple iOS", 320, 480, DeviceType::OTHER},
        {"Apple iOS", 750, 1334, 7},
        {"Android Linux", 640, 1136, DeviceType::OTHER},
    };
    for (const Case& c : cases) {
        DeviceProfile p;
        p.width = c.width;
        p.height = c.height;
        p.dpi = 326;
        p.manufacturer = c.manufacturer;
        Device::reset(p);
        model.deviceType = 7; // any iOS size not in the rule leaves the class as it was
        controller.setDevice();
        EXPECT_EQ(model.deviceType, c.expected) << c.manufacturer << " " << c.width;
    }
}

TEST_F(ControllerTest, AlertFirstButtonActionFollowsTheTitle) {
    int retries = 0;
    controller.setTryAgainHandler([&] { ++retries; });
    Device::instance().setNetworkUp(false);
    EXPECT_FALSE(controller.isNetworkUp());
    const NativeAlert* alert = Device::instance().currentAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title, "No Network Available");
    EXPECT_EQ(alert->message, "Veluna requires network access.");
    EXPECT_EQ(alert->buttons, (std::vector<std::string>{"Try Again"}));
    EXPECT_TRUE(Device::instance().pressAlertButton(0));
    // The loop runs before retries is read, so the test holds whether the action is carried out
    // inside the press or later.
    loop.runReady();
    EXPECT_EQ(retries, 1);

    // Under another title the first button must not start a retry, so the count stays at 1 after
    // the press.
    controller.showAlert("No Matching Results", "msg", "Close", "Later");
    // Fetched again, because the earlier pointer belongs to an alert that has been dismissed.
    alert = Device::instance().currentAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->buttons, (std::vector<std::string>{"Close", "Later"}));
    EXPECT_TRUE(Device::instance().pressAlertButton(0));
    loop.runReady();
    EXPECT_EQ(retries, 1);

    Device::instance().setNetworkUp(true);
    EXPECT_TRUE(controller.isNetworkUp());
    EXPECT_EQ(Device::instance().currentAlert(), nullptr);
}

#ifdef VELUNA_HAVE_DISPLAY
// The colours are halved but alpha stays at 1, so the button darkens without turning transparent.
// Lifting the finger and sliding it off both restore the colours; without the second, a button
// left before the lift would stay dark.
TEST_F(ControllerTest, HitStateHalvesBrightnessWhilePressed) {
    Node button;
    controller.setupHitState(button);
    button.dispatch(TouchEvent::TOUCH_DOWN);
    EXPECT_EQ(button.colorTransform().redMultiplier, 0.5);
    EXPECT_EQ(button.colorTransform().alphaMultiplier, 1.0);
    button.dispatch(TouchEvent::TOUCH_UP);
    EXPECT_EQ(button.colorTransform().blueMultiplier, 1.0);
    button.dispatch(TouchEvent::TOUCH_DOWN);
    button.dispatch(TouchEvent::TOUCH_ROLL_OUT);
    EXPECT_EQ(button.colorTransform().greenMultiplier, 1.0);
}
#endif

} // namespace
} // namespace veluna
