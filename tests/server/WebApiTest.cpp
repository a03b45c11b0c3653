// The /api/ endpoints, catalogue pictures, uploads and the metrics endpoint over HTTP.
#include <fstream>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <pugixml.hpp>

#include "server/CatalogStore.h"
#include "server/MetricsSignature.h"
#include "support/ServerTestSupport.h"
#include "tools/seedcatalog/SeedCatalog.h"

using namespace veluna;
using namespace veluna::test;

namespace {

// Built on first use and shared by the tests. They hold the server's answers against it, so it
// must equal the catalogue the server was filled with.
const catalog::CatalogData& seed() {
    static const catalog::CatalogData d = catalog::SeedCatalog::generate();
    return d;
}

std::string jpeg(int width, int height) {
    // OpenCV takes rows before columns, hence height first, and its channel order is blue, green,
    // red, so this is a dark red.
    cv::Mat img(height, width, CV_8UC3, cv::Scalar(40, 32, 129));
    std::vector<std::uint8_t> out;
    cv::imencode(".jpg", img, out);
    return std::string(out.begin(), out.end());
}

// The user id, guid and appID here must match what SetUp registers, or the server refuses the
// upload whatever its body holds.
const std::string UPLOAD_QUERY = "/services/Rest_VS/index.php?prod&method=krx.user.uploadImages"
                                 "&userID=1&imageType=user_scout&fileType=jpg&appID=1574"
                                 "&guid=abc-123&parentImgID=-1";

struct UploadReply {
    std::string stat;
    std::string file;
};

// No reply, or a body that is not XML, gives two empty strings. Such a stat equals neither "ok"
// nor "fail", so tests for either outcome notice it.
UploadReply parseUpload(const httplib::Result& res) {
    pugi::xml_document doc;
    if (!res || !doc.load_string(res->body.c_str())) {
        return {};
    }
    pugi::xml_node root = doc.document_element();
    return {root.attribute("stat").value(), root.child("file").text().get()};
}

// Percent-encodes a query value (what the app's HTTP layer does on the wire).
std::string encode(const std::string& s) {
    std::string out;
    char buf[4];
    // The unsigned type matters for bytes above 127: isalnum must not get a negative value, and
    // %02X would print a sign-extended one with too many digits. A space becomes %20, which with
    // its terminator just fills the four bytes of buf.
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// Uploads come from the installation "abc-123", user 1 of the fresh database.
class WebApiTest : public ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        if (notReady()) {
            return;
        }
        auto found = server::openStore(db);
        ASSERT_TRUE(found) << found.error();
        std::unique_ptr<server::Store> store = std::move(*found);
        ASSERT_EQ(store->userIdFor("abc-123", "1574"), 1);
    }
};

} // namespace

TEST_P(WebApiTest, BrandFeaturedAndShareTexts) {
    auto brands = client->Get("/api/get_filter_brands.php?product=Veluna");
    ASSERT_TRUE(brands);
    EXPECT_EQ(nlohmann::json::parse(brands->body)["brands"], nlohmann::json(seed().brands));

    auto featured = client->Get("/api/get_featured_scroller.php?product=Veluna");
    ASSERT_TRUE(featured);
    auto names = nlohmann::json::parse(featured->body)["featured"];
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], seed().featured[1].name);

    auto texts = client->Get("/api/get_email_body_android.php?product=Veluna");
    ASSERT_TRUE(texts);
    auto j = nlohmann::json::parse(texts->body);
    EXPECT_EQ(j["email_subject"], seed().shareTexts.emailSubject);
    EXPECT_EQ(j["email_body"], seed().shareTexts.emailBody);
    EXPECT_EQ(j["facebook_message"], seed().shareTexts.facebookMessage);
}

TEST_P(WebApiTest, FeaturedPanelsAsXmlWithFetchablePictures) {
    for (const catalog::FeaturedCollection& c : seed().featured) {
        auto res =
            client->Get("/api/get_featured_panels.php?product=Veluna&featured=" + encode(c.name));
        ASSERT_TRUE(res);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(res->body.c_str())) << res->body;
        std::size_t i = 0;
        for (pugi::xml_node p : doc.document_element().children("panel")) {
            ASSERT_LT(i, c.panels.size());
            const catalog::FeaturedPanel& want = c.panels[i++];
            EXPECT_EQ(std::string(p.attribute("file").value()), base() + want.file);
            EXPECT_EQ(std::string(p.attribute("makeupArea").value()), want.makeupArea);
            EXPECT_EQ(std::string(p.attribute("company").value()), want.company);
            EXPECT_EQ(std::string(p.attribute("hex").value()), want.hex);
            EXPECT_EQ(std::string(p.attribute("current").value()), want.current);
            EXPECT_EQ(p.attribute("types").as_int(), want.types);
        }
        EXPECT_EQ(i, c.panels.size()) << c.name;
    }
    auto picture = client->Get("/" + seed().featured[0].panels[0].file);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(picture->get_header_value("Content-Type"), "image/jpeg");

    auto none = client->Get("/api/get_featured_panels.php?product=Veluna&featured=Nope");
    pugi::xml_document doc;
    ASSERT_TRUE(none && doc.load_string(none->body.c_str()));
    EXPECT_TRUE(doc.document_element());
    EXPECT_FALSE(doc.document_element().child("panel"));
}

TEST_P(WebApiTest, CataloguePicturesWithThumbnailFallback) {
    const catalog::CatalogShade* full = nullptr;
    const catalog::CatalogShade* thumbOnly = nullptr;
    const catalog::CatalogShade* none = nullptr;
    for (const auto& s : seed().shades) {
        if (!full && s.pictures == catalog::Pictures::FULL) full = &s;
        if (!thumbOnly && s.pictures == catalog::Pictures::THUMBNAIL) thumbOnly = &s;
        if (!none && s.pictures == catalog::Pictures::NONE) none = &s;
    }
    ASSERT_TRUE(full && thumbOnly && none);
    auto thumbOf = [](const std::string& url) {
        return "catalog/th_" + url.substr(std::string("catalog/").size());
    };
    std::string id = std::to_string(none->colorId);
    struct Case {
        std::string path;
        int status;
    } cases[] = {
        {"/" + *full->imageUrl, 200},
        {"/" + thumbOf(*full->imageUrl), 200},
        {"/" + *full->altImageUrl, 200},
        {"/" + thumbOf(*full->altImageUrl), 200},
        {"/" + *thumbOnly->imageUrl, 404},
        {"/" + thumbOf(*thumbOnly->imageUrl), 200},
        {"/catalog/shade_" + id + ".png", 404},
        {"/catalog/shade_1.png", 404},
        {"/catalog/../../etc/passwd", 404},
        {"/catalog/%2e%2e%2fdb.sqlite", 404},
        {"/catalog/db.sqlite", 404},
    };
    for (const Case& c : cases) {
        auto res = client->Get(c.path);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.path;
        if (c.status == 200) {
            std::vector<std::uint8_t> bytes(res->body.begin(), res->body.end());
            EXPECT_FALSE(cv::imdecode(bytes, cv::IMREAD_COLOR).empty()) << c.path;
            auto again = client->Get(c.path);
            EXPECT_EQ(again->body, res->body) << "pictures are deterministic";
        }
    }
}

TEST_P(WebApiTest, UploadStoresAJpegAndServesIt) {
    std::string body = jpeg(480, 640);
    auto res = client->Post(UPLOAD_QUERY, body, "application/octet-stream");
    UploadReply reply = parseUpload(res);
    ASSERT_EQ(reply.stat, "ok") << (res ? res->body : "no reply");
    ASSERT_EQ(reply.file.rfind(base() + "uploads/", 0), 0u) << reply.file;
    auto back = client->Get(reply.file.substr(base().size() - 1));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, 200);
    EXPECT_EQ(back->body, body);

    auto share =
        client->Post("/services/Rest_VS/index.php?prod&method=krx.user.uploadImages&userID=1"
                     "&imageType=user_share&fileType=jpg&appID=1574&guid=abc-123&parentImgID=-1",
                     body, "application/octet-stream");
    UploadReply second = parseUpload(share);
    EXPECT_EQ(second.stat, "ok");
    EXPECT_NE(second.file, reply.file) << "every upload gets its own name";
    EXPECT_EQ(client->Get("/uploads/00000000000000000000000000000000.jpg")->status, 404);
}

TEST_P(WebApiTest, UploadRejectsWhatIsNotAnAcceptableJpeg) {
    std::string good = jpeg(48, 64);
    std::vector<std::uint8_t> pngBytes;
    cv::imencode(".png", cv::Mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3)), pngBytes);
    // A valid-looking header that claims a 60000 x 60000 picture.
    std::string bomb = "\xFF\xD8\xFF\xC0" + std::string("\x00\x11\x08\xEA\x60\xEA\x60\x03", 8) +
                       std::string(9, '\x11') + "\xFF\xD9";
    std::vector<std::uint8_t> progressive;
    cv::imencode(".jpg", cv::Mat(64, 48, CV_8UC3, cv::Scalar(40, 32, 129)), progressive,
                 {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    std::string corrupt = good;
    for (std::size_t i = 200; i < corrupt.size() - 2; ++i) {
        corrupt[i] = '\0';
    }
    struct Case {
        const char* what;
        std::string query;
        std::string body;
    } cases[] = {
        {"png body", UPLOAD_QUERY, std::string(pngBytes.begin(), pngBytes.end())},
        {"empty body", UPLOAD_QUERY, ""},
        {"text body", UPLOAD_QUERY, "hello"},
        {"truncated jpeg", UPLOAD_QUERY, good.substr(0, good.size() / 2)},
        {"huge frame header", UPLOAD_QUERY, bomb},
        {"corrupt scan", UPLOAD_QUERY, corrupt},
        {"progressive jpeg", UPLOAD_QUERY, std::string(progressive.begin(), progressive.end())},
        {"too large", UPLOAD_QUERY, good + std::string(5u << 20, '\0')},
        {"other method",
         "/services/Rest_VS/index.php?prod&method=krx.user.delete&userID=7"
         "&imageType=user_scout&fileType=jpg",
         good},
        {"other image type",
         "/services/Rest_VS/index.php?prod&method=krx.user.uploadImages"
         "&userID=7&imageType=../../x&fileType=jpg",
         good},
        {"user id not a number",
         "/services/Rest_VS/index.php?prod&method=krx.user.uploadImages"
         "&userID=7;rm&imageType=user_scout&fileType=jpg",
         good},
        {"other file type",
         "/services/Rest_VS/index.php?prod&method=krx.user.uploadImages"
         "&userID=7&imageType=user_scout&fileType=php",
         good},
    };
    for (const Case& c : cases) {
        auto res = client->Post(c.query, c.body, "application/octet-stream");
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(parseUpload(res).stat, "fail") << c.what << ": " << res->body;
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(dir.file("uploads"))) {
        ++files;
    }
    EXPECT_EQ(files, 0u) << "nothing is stored for a rejected upload";
}

TEST_P(WebApiTest, UploadIsRefusedUnlessTheUserIdBelongsToTheGuid) {
    auto found = server::openStore(db);
    ASSERT_TRUE(found) << found.error();
    std::unique_ptr<server::Store> opened = std::move(*found);
    server::Store& store = *opened;
    std::int64_t other = store.userIdFor("other-installation", "1574").value_or(0);
    ASSERT_GT(other, 1);
    struct Case {
        std::string userId;
        std::string guid; // empty: not sent
    } cases[] = {
        {std::to_string(other), "abc-123"},
        {"1", "other-installation"},
        {"-1", "abc-123"},
        {"999", "abc-123"},
        {"1", ""},
        {"1", "never-registered"},
    };
    for (const Case& c : cases) {
        std::string q =
            "/services/Rest_VS/index.php?prod&method=krx.user.uploadImages&userID=" + c.userId +
            "&imageType=user_scout&fileType=jpg&appID=1574" +
            (c.guid.empty() ? "" : "&guid=" + c.guid) + "&parentImgID=-1";
        UploadReply reply = parseUpload(client->Post(q, jpeg(48, 64), "image/jpeg"));
        EXPECT_EQ(reply.stat, "fail") << c.userId << " " << c.guid;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("uploads"))) << "nothing stored";
    EXPECT_EQ(parseUpload(client->Post(UPLOAD_QUERY, jpeg(48, 64), "image/jpeg")).stat, "ok");
}

TEST_P(WebApiTest, MetricsVerifiesTheSignatureAndStoresEveryReport) {
    const std::string guid = "3f2a9c1e-0b7d-4e55-9a1c-6d2e8f7b4a10";
    const std::vector<std::pair<std::string, std::string>> params = {
        {"action", "Select Bottom Nav Clear"},
        {"actionDescriptor", "-1"},
        {"appID", "1574"},
        {"appliedAssetID", "-1"},
        {"appliedAssetIDList", "-1"},
        {"appliedToImageID", "-1"},
        {"appliedValue", "-1"},
        {"associate", "-1"},
        {"bannerID", ""},
        {"defaultPage", "-1"},
        {"email", "-1"},
        {"impID", "2"},
        {"ipAddr", "-1"},
        {"machineName", ""},
        {"pageName", "Main"},
        {"referrer", "-1"},
        {"userGuid", guid}};
    const std::string sig = server::MetricsSignature::md5Hex(
        "actionSactionDescriptor-appID1appliedAssetID-appliedAssetIDList-appliedToImageID-"
        "appliedValue-associate-defaultPage-email-impID2ipAddr-pageNameMreferrer-userGuid" +
        guid.substr(0, 1));
    auto request = [&](const std::string& action) {
        std::string q = "/kestrin/?";
        for (const auto& [k, v] : params) {
            q += "&" + k + "=" + encode(k == "action" ? action : v);
        }
        auto res = client->Get(q + "&api_sig=" + sig);
        EXPECT_TRUE(res);
        return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
    };
    EXPECT_EQ(request("Select Bottom Nav Clear")["verified"], true);
    EXPECT_EQ(request("Telect Bottom Nav Clear")["verified"], false);
    auto res = client->Get("/kestrin/?&action=x");
    ASSERT_TRUE(res);
    EXPECT_EQ(nlohmann::json::parse(res->body)["verified"], false);

    auto found = server::openStore(db);
    ASSERT_TRUE(found) << found.error();
    std::unique_ptr<server::Store> opened = std::move(*found);
    server::Store& store = *opened;
    auto reports = store.reports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_TRUE(reports[0].report.verified);
    for (std::size_t i = 0; i < server::MetricsReport::COUNT; ++i) {
        EXPECT_EQ(reports[0].report.values[i], params[i].second) << params[i].first;
    }
    EXPECT_EQ(reports[0].report.apiSig, sig);
    EXPECT_FALSE(reports[1].report.verified);
    EXPECT_EQ(reports[1].report.values[0], "Telect Bottom Nav Clear");
    EXPECT_FALSE(reports[2].report.values[1]) << "a parameter not sent is stored as absent";
}

TEST_P(WebApiTest, MetricsWithAConfiguredSecret) {
    server::ServerOptions options;
    options.metricsSecret = "0123456789abcdef";
    startServer(options);
    std::string text = options.metricsSecret + "actionApageNameM";
    auto ok = client->Get("/kestrin/?&action=App%20Launched&pageName=Main&api_sig=" +
                          server::MetricsSignature::md5Hex(text));
    EXPECT_EQ(nlohmann::json::parse(ok->body)["verified"], true);
    auto unsigned_ = client->Get("/kestrin/?&action=App%20Launched&pageName=Main&api_sig=" +
                                 server::MetricsSignature::md5Hex("actionApageNameM"));
    EXPECT_EQ(nlohmann::json::parse(unsigned_->body)["verified"], false);
}

TEST_P(WebApiTest, UnverifiedReportsStopAtTheQuotaAndAreCounted) {
    server::ServerOptions options;
    options.metricsSecret = "0123456789abcdef";
    options.maxUnverifiedReports = 50;
    options.metricsBurst = 1000; // the flood below is about the quota, not the rate
    startServer(options);
    int stored = 0;
    for (int i = 0; i < 300; ++i) {
        auto res = client->Get("/kestrin/?&action=flood&pageName=" + std::to_string(i) +
                               "&api_sig=00000000000000000000000000000000");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
        auto j = nlohmann::json::parse(res->body);
        EXPECT_EQ(j["verified"], false);
        stored += j["stored"] == true;
    }
    EXPECT_EQ(stored, 50);
    // A verified report is still kept over the unverified quota.
    auto signed_ =
        client->Get("/kestrin/?&action=App%20Launched&pageName=Main&api_sig=" +
                    server::MetricsSignature::md5Hex(options.metricsSecret + "actionApageNameM"));
    ASSERT_TRUE(signed_);
    EXPECT_EQ(nlohmann::json::parse(signed_->body)["stored"], true);

    auto found = server::openStore(db);
    ASSERT_TRUE(found) << found.error();
    std::unique_ptr<server::Store> opened = std::move(*found);
    server::Store& store = *opened;
    EXPECT_EQ(store.reports().size(), 51u);
    EXPECT_EQ(store.droppedReports(), 250);
    // The quota counts what is stored, also after a restart.
    startServer(options);
    auto after = client->Get("/kestrin/?&action=flood");
    ASSERT_TRUE(after);
    EXPECT_EQ(nlohmann::json::parse(after->body)["stored"], false);
}

// Anyone can sign with the empty secret, so such reports take the unverified quota; with a
// deployment's secret, verified reports have a quota of their own.
TEST_P(WebApiTest, SignedReportsHaveAQuotaToo) {
    struct Case {
        const char* what;
        std::string secret;
        std::size_t unverifiedQuota, verifiedQuota;
        int storedSigned;   // of 10 signed reports
        int storedUnsigned; // of 10 unsigned ones after them
    } cases[] = {
        {"empty secret: one quota for all", "", 4, 1000, 4, 0},
        {"a secret: a quota of their own", "0123456789abcdef", 4, 6, 6, 4},
    };
    for (const Case& c : cases) {
        server::ServerOptions options;
        options.metricsSecret = c.secret;
        options.maxUnverifiedReports = c.unverifiedQuota;
        options.maxVerifiedReports = c.verifiedQuota;
        options.metricsBurst = 1000;
        // A new database for each case.
        db = GetParam() == StoreKind::SQLITE
                 ? dir.file("quota-" + std::to_string(&c - cases) + ".sqlite")
                 : freshDatabase(GetParam(), dir);
        startServer(options);
        auto send = [&](const std::string& sig) {
            auto res = client->Get("/kestrin/?&action=App%20Launched&pageName=Main&api_sig=" + sig);
            return res && res->status == 200 && nlohmann::json::parse(res->body)["stored"] == true;
        };
        int storedSigned = 0, storedUnsigned = 0;
        for (int i = 0; i < 10; ++i) {
            storedSigned += send(server::MetricsSignature::md5Hex(c.secret + "actionApageNameM"));
        }
        for (int i = 0; i < 10; ++i) {
            storedUnsigned += send("00000000000000000000000000000000");
        }
        EXPECT_EQ(storedSigned, c.storedSigned) << c.what;
        EXPECT_EQ(storedUnsigned, c.storedUnsigned) << c.what;
    }
}

// A SQLite catalogue written before imports checked their text may hold bytes that are not UTF-8:
// the JSON answers carry them as U+FFFD rather than fail.
TEST_P(WebApiTest, TextThatIsNotUtf8IsAnsweredReplaced) {
    auto found = server::openStore(db);
    ASSERT_TRUE(found) << found.error();
    catalog::CatalogShade s;
    s.colorId = 9;
    s.productType = catalog::TYPE_LIPSTICK;
    s.brand = "Caf\xE9 \xFF\xFE";
    s.productLine = "Line";
    s.shadeName = "Name";
    Expected<void> written = (*found)->replaceShades({s});
    if (GetParam() == StoreKind::POSTGRESQL) {
        EXPECT_FALSE(written) << "PostgreSQL refuses such text when it is written";
        return;
    }
    ASSERT_TRUE(written) << written.error();
    startServer({});
    auto res = client->Get("/api/get_filter_brands.php?product=Veluna");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(nlohmann::json::parse(res->body)["brands"],
              nlohmann::json::array({"Caf\uFFFD \uFFFD\uFFFD"}));
}

TEST_P(WebApiTest, ReportsAreRateLimitedPerClientAddress) {
    server::ServerOptions options;
    options.metricsPerSecond = 1;
    options.metricsBurst = 10;
    startServer(options);
    auto get = [&](const std::string& from) {
        RawConnection c(port, from);
        c.send("GET /kestrin/?&action=x HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
        return statusOf(c.receive(5000));
    };
    int accepted = 0, refused = 0;
    for (int i = 0; i < 30; ++i) {
        int status = get("127.0.0.2");
        accepted += status == 200;
        refused += status == 429;
    }
    EXPECT_EQ(accepted + refused, 30);
    EXPECT_GE(accepted, 10);
    EXPECT_LE(accepted, 15) << "the burst, and one a second after it";
    // Another address has its own allowance.
    EXPECT_EQ(get("127.0.0.3"), 200);
}

TEST_P(WebApiTest, PublicUrlIsTheBaseOfHandedOutAddresses) {
    server::ServerOptions options;
    options.publicUrl = "https://cdn.example.com/veluna";
    startServer(options);
    auto res = client->Get("/api/get_featured_panels.php?product=Veluna&featured=Default");
    pugi::xml_document doc;
    ASSERT_TRUE(res && doc.load_string(res->body.c_str()));
    std::string file = doc.document_element().child("panel").attribute("file").value();
    EXPECT_EQ(file.rfind("https://cdn.example.com/veluna/catalog/", 0), 0u) << file;
    UploadReply reply = parseUpload(client->Post(UPLOAD_QUERY, jpeg(48, 64), "image/jpeg"));
    EXPECT_EQ(reply.file.rfind("https://cdn.example.com/veluna/uploads/", 0), 0u) << reply.file;
}

TEST_P(WebApiTest, ServicesOnTheirOwnPorts) {
    server::ServerOptions options;
    options.catalogListen = "127.0.0.1:0";
    options.apiListen = "127.0.0.1:0";
    options.metricsListen = "127.0.0.1:0";
    startServer(options);
    using S = server::VelunaServer;
    int catalogPort = server->port(S::CATALOG), apiPort = server->port(S::API),
        metricsPort = server->port(S::METRICS);
    EXPECT_EQ(server->listeners().size(), 3u);
    EXPECT_NE(catalogPort, apiPort);
    EXPECT_NE(apiPort, metricsPort);
    httplib::Client catalog("127.0.0.1", catalogPort), api("127.0.0.1", apiPort),
        metrics("127.0.0.1", metricsPort);
    EXPECT_EQ(catalog.Get("/api/get_filter_brands.php?product=Veluna")->status, 200);
    EXPECT_EQ(catalog.Get("/kestrin/?&action=x")->status, 404);
    EXPECT_EQ(metrics.Get("/kestrin/?&action=x")->status, 200);
    EXPECT_EQ(metrics.Get("/api/get_filter_brands.php?product=Veluna")->status, 404);
    auto up = api.Post(UPLOAD_QUERY, jpeg(48, 64), "application/octet-stream");
    UploadReply reply = parseUpload(up);
    EXPECT_EQ(reply.stat, "ok");
    EXPECT_EQ(reply.file.rfind("http://127.0.0.1:" + std::to_string(apiPort) + "/uploads/", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Stores, WebApiTest, VELUNA_EVERY_STORE);
