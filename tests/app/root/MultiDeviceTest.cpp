#include <gtest/gtest.h>

#include "app/MultiDevice.h"
#include "app/model/Model.h"
#include "app/model/ScreenMetrics.h"
#include "app/splash/Splash.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/display/Fonts.h"
#include "platform/store/StoreDatabase.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <functional>

using namespace veluna;

TEST(MultiDevice, WidescreenRuleExcludesBothBounds) {
    struct Case {
        double width, height;
        bool wide;
    };
    const Case cases[] = {
        {768, 1024, false}, {1536, 2048, false}, {720, 1280, true},
        {640, 1136, true},  {800, 1280, true},   {800, 1000, true},
        {1000, 1350, true}, {1000, 1300, false}, {640, 960, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScreenMetrics::isWidescreen(c.width, c.height), c.wide)
            << c.width << "x" << c.height;
    }
}

namespace {
// Holds one running application. The root is declared after the backend, so it is destroyed first,
// in the same order in which the looping tests reset the two by hand.
struct RootFixture : ::testing::Test {
    std::unique_ptr<HeadlessBackend> backend;
    std::shared_ptr<MultiDevice> root;
    std::vector<std::string> tracked;

    // The root exists when this returns, but the loop has not run yet. The device name must be one
    // that DeviceProfile knows, as the result of the lookup is dereferenced directly.
    void boot(const std::string& device, const std::string& screen = "",
              const std::string& configDir = VELUNA_SOURCE_DIR "/configs",
              StoreDatabase* stores = nullptr) {
        // A copy, so a screen override stays with this boot and does not change the profile for
        // later ones.
        DeviceProfile p = *DeviceProfile::find(device);
        if (!screen.empty()) {
            // A failed ASSERT returns from the function it stands in, so boot has to stay void,
            // and the calling test goes on after it.
            ASSERT_TRUE(p.applyOverride("--screen", screen));
        }
        backend = std::make_unique<HeadlessBackend>(p);
        backend->start(
            {[this, configDir, stores](Stage& stage) {
                 root = MultiDevice::create(stage, {configDir, stores});
                 // Set right after creation, before a test can send an event. Only the action is
                 // kept, because the tests compare the names and order of actions and nothing
                 // else.
                 root->myModel()->setTrackHandler(
                     [this](const std::string&, const std::string&, const std::string& action,
                            const std::array<std::string, 6>&) { tracked.push_back(action); });
                 return root;
             },
             nullptr});
    }
};
} // namespace

// Checked in two halves. Up to runFor, the values are those the constructor work has left. After
// it, the asynchronous answers must have replaced the default SDK and system versions.
TEST_F(RootFixture, InitialisationPreparesModelSplashAndDevice) {
    boot("android-1080");
    ASSERT_EQ(MultiDevice::access, root.get());
    Model& model = *root->myModel();
    // 1920/1080 is about 1.78, so this screen is wide and the splash must show bgWide in place of
    // bg.
    EXPECT_EQ(model.screenRect, (Rect{0, 0, 1080, 1920}));
    EXPECT_TRUE(model.isWidescreen);
    // The device information is not there yet: the defaults hold until the answer arrives.
    EXPECT_EQ(model.OS_SDK_Version, 22);
    EXPECT_EQ(model.OS_Version, "5.1");
    EXPECT_TRUE(backend->device().keepAwake());
    for (const char* face :
         {Fonts::HELVETICA_45_LIGHT, Fonts::HELVETICA_55_ROMAN,
          Fonts::HELVETICA_67_MEDIUM_CONDENSED, Fonts::HELVETICA_87_HEAVY_CONDENSED}) {
        EXPECT_TRUE(Fonts::isRegistered(face)) << face;
    }
    ASSERT_TRUE(root->splash());
    EXPECT_FALSE(root->splash()->bg->visible);
    EXPECT_TRUE(root->splash()->bgWide->visible);

    backend->loop().runFor(500);
    EXPECT_EQ(model.OS_SDK_Version, 23);
    EXPECT_EQ(model.OS_Version, "6.0.1");
    EXPECT_EQ(model.project, "Veluna");
    ASSERT_TRUE(root->myController());
    EXPECT_EQ(root->startupError(), "");
    // The widescreen splash is stretched over the whole screen once its artwork is in.
    Rect b = root->splash()->bgWide->getBounds(nullptr);
    // One pixel of tolerance, because a scaled size need not come out as a whole number.
    EXPECT_NEAR(b.width, 1080, 1);
    EXPECT_NEAR(b.height, 1920, 1);
}

// The override has to reach the widescreen rule, not just the stage: 1000/800 is 1.25, which
// counts as wide.
TEST_F(RootFixture, OverriddenScreenDecidesTheSplash) {
    boot("ipad2", "800x1000");
    EXPECT_TRUE(root->myModel()->isWidescreen);
    EXPECT_TRUE(root->splash()->bgWide->visible);
}

TEST_F(RootFixture, BackKeyIsConsumedBeforeTheViewExists) {
    boot("android-720");
    backend->loop().runFor(300);
    // pressBackKey gives false when the application has prevented the default action. Were it not
    // prevented, the key could end the application during start-up, hence the check that the loop
    // is not quitting.
    EXPECT_FALSE(backend->device().pressBackKey()) << "the default action must be prevented";
    EXPECT_EQ(backend->device().backKeysPrevented(), 1);
    EXPECT_FALSE(backend->loop().quitting());
}

// The second exit must add nothing, while later deactivate and activate events are still tracked.
// The loop is never run here, so the actions are recorded inside the notify calls themselves.
TEST_F(RootFixture, TwoExitsTrackOneEnd) {
    boot("android-720");
    backend->device().notifyExit();
    backend->device().notifyExit();
    backend->device().notifyDeactivate();
    backend->device().notifyActivate();
    EXPECT_EQ(tracked, (std::vector<std::string>{"Application End", "Application Minimized",
                                                 "Application Maximized"}));
}

TEST_F(RootFixture, NoNetworkShowsTheAlertAndTryAgainRepeatsIt) {
    boot("iphone5");
    // Taken down before the loop runs for the first time, so the chain's network check already
    // finds it missing.
    backend->device().setNetworkUp(false);
    backend->loop().runFor(1000);
    const NativeAlert* alert = backend->device().currentAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "No Network Available");
    EXPECT_EQ(alert->message, "Veluna requires network access.");
    EXPECT_EQ(alert->buttons, std::vector<std::string>{"Try Again"});
    // The answer is handled within the call: the old alert goes and, still offline, a new one is
    // there without running the loop. The alert is therefore fetched again each time and the
    // earlier pointer is not reused.
    ASSERT_TRUE(backend->device().pressAlertButton(0));
    ASSERT_TRUE(backend->device().currentAlert()) << "still offline: the alert comes back";
    backend->device().setNetworkUp(true);
    ASSERT_TRUE(backend->device().pressAlertButton(0));
    EXPECT_EQ(backend->device().currentAlert(), nullptr);
    EXPECT_TRUE(root->splash()) << "the splash stays until the brand step";
}

// Two ways of reading side by side: settings are found by their attribute, so order and gaps do
// not matter, while the gateway file is read by the position of its elements.
TEST_F(RootFixture, SettingsAndGatewayAreReadByKeyAndByPosition) {
    struct Case {
        const char* settings;
        int appID;
        const char* impID;
    };
    const Case cases[] = {
        {R"(<config><setting attribute="appID" value="42"/>
            <setting attribute="impID" value="7"/></config>)",
         42, "7"},
        // Keys that are missing keep the root's built-in values.
        {R"(<config><setting attribute="appName" value="Other"/></config>)", 1574, "1"},
    };
    for (const Case& c : cases) {
        // Works on a copy, because two files are overwritten for each row and the source tree must
        // stay as it is.
        test::TempDir dir;
        const std::string configs = dir.path() + "/configs";
        std::filesystem::copy(VELUNA_SOURCE_DIR "/configs", configs,
                              std::filesystem::copy_options::recursive);
        // The two amf elements are swapped: their position decides, not their attribute.
        std::ofstream(configs + "/Veluna/xml/amf.xml")
            << R"(<config><amf attribute="AMFPHPGateway" value="Veluna"/>)"
            << R"(<amf attribute="KRAMF" value="https://host.example/amfphp/gateway.php"/>)"
            << "</config>";
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before boot.
        std::ofstream(configs + "/Veluna/xml/settings.xml") << c.settings;
        boot("iphone5", "", configs);
        // Without a network the chain stops at the alert. By then both files have been read, and
        // no request goes out to the made-up addresses.
        backend->device().setNetworkUp(false);
        backend->loop().runFor(1000);
        ASSERT_TRUE(backend->device().currentAlert()) << "the chain reached the network check";
        // The first element gives the gateway and the second the prefix, even though the values
        // are plainly the wrong way round here.
        EXPECT_EQ(root->gatewayURL(), "Veluna");
        EXPECT_EQ(root->servicePrefix(), "https://host.example/amfphp/gateway.php");
        EXPECT_EQ(root->appID(), c.appID);
        EXPECT_EQ(root->impID(), c.impID);
        root.reset();
        backend.reset();
    }
}

// A stored GUID is kept only if it is text in the usual form: 36 characters, hexadecimal digits in
// groups of 8, 4, 4, 4 and 12, in small or capital letters. Anything else is replaced, and the
// replacement has to reach the disk before it is relied on.
TEST_F(RootFixture, StoredAndUsedGuidAreTheSame) {
    struct Case {
        const char* name;
        Value stored; // undefined: the key is absent
        bool kept;
    };
    // The row without dashes is 32 digits plus four zeros, so it has the right length of 36 and
    // must be turned down for its form.
    const Case cases[] = {
        {"absent", Value(), false},
        {"empty", Value(""), false},
        {"present", Value("0f8fad5b-d9cb-469f-a165-70867728950e"), true},
        {"generated", Value("5D41402A-BC4B-2A76-B971-9D911017C592"), true},
        // What the gateway refuses (over 128 characters) or no generator made is replaced.
        {"too long", Value(std::string(200, 'A')), false},
        {"not hexadecimal", Value("zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz"), false},
        {"no dashes", Value("0f8fad5bd9cb469fa16570867728950e0000"), false},
        {"a number", Value(int64_t(12345)), false},
        {"a list", Value::list({Value("0f8fad5b-d9cb-469f-a165-70867728950e")}), false},
    };
    for (const Case& c : cases) {
        test::TempDir data;
        StoreDatabase stores(data.path());
        // Undefined stands for a missing key, so nothing is written. Otherwise the value is
        // flushed before boot, as the application has to find it as if from an earlier run.
        if (!c.stored.isUndefined()) {
            stores.store("guid").set("guid", c.stored);
            stores.store("guid").flush();
        }
        boot("android-720", "", VELUNA_SOURCE_DIR "/configs", &stores);
        backend->device().setNetworkUp(false);
        backend->loop().runFor(300);
        root->getGUID();
        const std::string used = root->myModel()->guid;
        EXPECT_EQ(used.size(), 36u) << c.name << ": " << used;
        if (c.kept) {
            EXPECT_EQ(used, c.stored.toText()) << c.name;
        } else {
            EXPECT_NE(used, c.stored.toText()) << c.name;
        }
        EXPECT_FALSE(stores.store("guid").hasPending()) << c.name << ": not flushed";
        root.reset();
        backend.reset();
        // What a later run reads is what this one used.
        StoreDatabase reopened(data.path());
        // Opened a second time on the same folder, so the value comes from the file and not from
        // the memory of the first database.
        EXPECT_EQ(reopened.store("guid").get("guid"), Value(used)) << c.name;
    }
}

// The stores fall back to working without a file when the database cannot be opened. The user has
// to be told on screen, because what is stored would not outlast the run.
TEST_F(RootFixture, StoresThatCannotHoldADatabaseAreReportedOnScreen) {
    struct Case {
        const char* what;
        std::function<void(const std::string& file)> spoil;
    } cases[] = {
        {"a directory", [](const std::string& file) { std::filesystem::create_directory(file); }},
        {"a link to /dev/null",
         [](const std::string& file) { std::filesystem::create_symlink("/dev/null", file); }},
    };
    for (const Case& c : cases) {
        test::TempDir data;
        // The obstacle has to be in place before the StoreDatabase is built, as that is when the
        // file is opened.
        c.spoil(data.path() + "/" + StoreDatabase::FILE_NAME);
        StoreDatabase stores(data.path());
        ASSERT_FALSE(stores.persistent()) << c.what;
        boot("android-720", "", VELUNA_SOURCE_DIR "/configs", &stores);
        backend->loop().runFor(300);
        const NativeAlert* alert = backend->device().currentAlert();
        ASSERT_TRUE(alert) << c.what;
        EXPECT_EQ(alert->title, MultiDevice::CONFIG_ERROR_TITLE) << c.what;
        EXPECT_NE(alert->message.find(StoreDatabase::FILE_NAME), std::string::npos)
            << alert->message;
        // Searching backwards from position 0 can only match at the start, so this checks the
        // prefix.
        EXPECT_EQ(root->startupError().rfind("stores.sqlite: ", 0), 0u) << root->startupError();
        root.reset();
        backend.reset();
    }
}
