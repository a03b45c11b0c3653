#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>

#include "server/CatalogStore.h"
#include "support/ServerTestSupport.h"
#include "support/TempDir.h"
#include "tools/seedcatalog/CatalogCsv.h"
#include "tools/seedcatalog/SeedCatalog.h"

using namespace veluna;
using namespace veluna::server;

namespace {

// Turns a shade list into one string, so two lists can be compared in every field the CSV carries
// and in order.
std::string csvOf(const std::vector<catalog::CatalogShade>& shades) {
    std::ostringstream out;
    catalog::CatalogCsv::write(out, shades);
    return out.str();
}

// Each case runs on a fresh database of each store; `reopen` gives another store on the same
// database, as another instance (or a restart) would have.
class CatalogStoreTest : public ::testing::TestWithParam<test::StoreKind> {
protected:
    void SetUp() override {
        db = test::freshDatabase(GetParam(), dir);
        if (db.empty()) {
            GTEST_SKIP() << "no PostgreSQL cluster";
        }
        opened = reopen();
        ASSERT_TRUE(opened);
    }
    std::unique_ptr<Store> reopen() {
        Expected<std::unique_ptr<Store>> s = openStore(db);
        EXPECT_TRUE(s) << s.error();
        return s ? std::move(*s) : nullptr;
    }
    test::TempDir dir;
    std::string db;
    std::unique_ptr<Store> opened;
    Store& store() { return *opened; }
};

} // namespace

TEST_P(CatalogStoreTest, SeedRoundTripsThroughTheDatabase) {
    EXPECT_TRUE(store().catalogueEmpty());
    catalog::CatalogData seed = catalog::SeedCatalog::generate();
    {
        Expected<void> written = store().writeCatalogue(seed);
        ASSERT_TRUE(written) << written.error();
    }
    EXPECT_FALSE(store().catalogueEmpty());
    catalog::CatalogData back = store().readCatalogue();
    EXPECT_EQ(back.brands, seed.brands);
    EXPECT_EQ(csvOf(back.shades), csvOf(seed.shades));
    ASSERT_EQ(back.featured.size(), seed.featured.size());
    for (std::size_t i = 0; i < seed.featured.size(); ++i) {
        EXPECT_EQ(back.featured[i].name, seed.featured[i].name);
        ASSERT_EQ(back.featured[i].panels.size(), seed.featured[i].panels.size());
        EXPECT_EQ(back.featured[i].panels[0].hex, seed.featured[i].panels[0].hex);
    }
    EXPECT_EQ(back.shareTexts.emailBody, seed.shareTexts.emailBody);
}

TEST_P(CatalogStoreTest, ReplacingShadesIsAllOrNothing) {
    {
        Expected<void> written = store().writeCatalogue(catalog::SeedCatalog::generate());
        ASSERT_TRUE(written) << written.error();
    }
    std::string before = csvOf(store().readCatalogue().shades);

    catalog::CatalogShade a;
    a.colorId = 1;
    a.productType = catalog::TYPE_LIPSTICK;
    a.brand = "Zeta";
    a.productLine = "Line";
    a.shadeName = "One";
    catalog::CatalogShade duplicate = a;
    duplicate.brand = "Alpha";
    EXPECT_FALSE(store().replaceShades({a, duplicate})) << "duplicate colour id";
    EXPECT_EQ(csvOf(store().readCatalogue().shades), before);

    {
        Expected<void> written = store().replaceShades({a});
        ASSERT_TRUE(written) << written.error();
    }
    catalog::CatalogData after = store().readCatalogue();
    ASSERT_EQ(after.shades.size(), 1u);
    EXPECT_EQ(after.brands, std::vector<std::string>{"Zeta"});
    EXPECT_FALSE(after.featured.empty()) << "featured collections are kept";
}

TEST_P(CatalogStoreTest, SameGuidSameUserId) {
    auto a = store().userIdFor("guid-a", "1574");
    auto b = store().userIdFor("guid-b", "1574");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(store().userIdFor("guid-a", "1574"), a);
    EXPECT_EQ(store().userIdFor("guid-a", "other app"), a);
    // Text that looks like SQL is only ever a value.
    auto c = store().userIdFor("x'); DROP TABLE users; --", "1");
    ASSERT_TRUE(c);
    EXPECT_EQ(store().userIdFor("guid-b", "1574"), b);
}

TEST_P(CatalogStoreTest, IdsSurviveReopening) {
    auto a = store().userIdFor("guid-a", "1574");
    MetricsReport r;
    r.values[0] = "Select Bottom Nav Clear";
    r.values[14] = "Main";
    r.apiSig = "00";
    ASSERT_TRUE(store().storeReport(r));
    std::unique_ptr<Store> reopened = reopen();
    ASSERT_TRUE(reopened);
    Store& again = *reopened;
    EXPECT_EQ(again.userIdFor("guid-a", "1574"), a);
    auto reports = again.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].report.values[0], "Select Bottom Nav Clear");
    EXPECT_FALSE(reports[0].report.values[1]) << "absent stays absent";
    EXPECT_EQ(reports[0].report.apiSig, "00");
    EXPECT_FALSE(reports[0].report.verified);
}

TEST_P(CatalogStoreTest, CatalogueWritesMoveTheVersionThatInstancesCompare) {
    std::unique_ptr<Store> other = reopen();
    ASSERT_TRUE(other);
    std::optional<std::int64_t> start = other->catalogueVersion();
    ASSERT_TRUE(start);
    {
        Expected<void> written = store().writeCatalogue(catalog::SeedCatalog::generate());
        ASSERT_TRUE(written) << written.error();
    }
    std::optional<std::int64_t> seeded = other->catalogueVersion();
    ASSERT_TRUE(seeded);
    EXPECT_GT(*seeded, *start);
    catalog::CatalogShade a = store().readCatalogue().shades.front();
    {
        Expected<void> written = store().replaceShades({a});
        ASSERT_TRUE(written) << written.error();
    }
    EXPECT_GT(other->catalogueVersion().value_or(0), *seeded);
    EXPECT_EQ(other->readCatalogue().shades.size(), 1u);
}

// Instances that start at once (here: stores on one database, on their own threads) seed the
// catalogue once and agree on every user id.
TEST_P(CatalogStoreTest, InstancesAtOnceSeedOnceAndShareUserIds) {
    constexpr int INSTANCES = 4;
    std::vector<std::unique_ptr<Store>> stores;
    for (int i = 0; i < INSTANCES; ++i) {
        stores.push_back(reopen());
        ASSERT_TRUE(stores.back());
    }
    const catalog::CatalogData seed = catalog::SeedCatalog::generate();
    std::vector<int> seeded(INSTANCES, 0);
    std::vector<std::vector<std::int64_t>> ids(INSTANCES);
    std::vector<std::thread> threads;
    for (int i = 0; i < INSTANCES; ++i) {
        threads.emplace_back([&, i] {
            seeded[i] = stores[i]->seedIfEmpty(seed).ok();
            for (int g = 0; g < 20; ++g) {
                ids[i].push_back(
                    stores[i]->userIdFor("guid-" + std::to_string(g), "1574").value_or(-1));
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (int i = 0; i < INSTANCES; ++i) {
        EXPECT_TRUE(seeded[i]) << "instance " << i;
        EXPECT_EQ(ids[i], ids[0]) << "instance " << i;
    }
    EXPECT_EQ(std::set<std::int64_t>(ids[0].begin(), ids[0].end()).size(), 20u);
    EXPECT_EQ(csvOf(store().readCatalogue().shades), csvOf(seed.shades));
}

// The unverified quota is the database's, not one instance's.
TEST_P(CatalogStoreTest, TheUnverifiedQuotaHoldsAcrossInstances) {
    std::unique_ptr<Store> other = reopen();
    ASSERT_TRUE(other);
    MetricsReport r;
    r.values[0] = "flood";
    int stored = 0;
    for (int i = 0; i < 10; ++i) {
        Store& s = i % 2 ? *other : store();
        stored += s.storeReport(r, 6) == Store::ReportOutcome::Stored;
    }
    EXPECT_EQ(stored, 6);
    EXPECT_EQ(store().droppedReports(), 4);
    EXPECT_EQ(other->reports().size(), 6u);
}

TEST_P(CatalogStoreTest, ReportValuesKeepWhatTheClientSent) {
    MetricsReport r;
    r.values[0] = "Lèvres \xF0\x9F\x92\x84";
    r.values[1] = std::string("bad \xFF byte", 10);
    ASSERT_TRUE(store().storeReport(r));
    auto back = store().reports();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].report.values[0], r.values[0]) << "UTF-8 comes back as it was";
    ASSERT_TRUE(back[0].report.values[1]);
    EXPECT_EQ(back[0].report.values[1]->substr(0, 4), "bad ") << "a bad byte costs only itself";
}

INSTANTIATE_TEST_SUITE_P(Stores, CatalogStoreTest, VELUNA_EVERY_STORE);

TEST(OpenStore, AnUnusableDatabaseIsAClearError) {
    test::TempDir dir;
    struct Case {
        std::string db;
        std::string named;  // what the message names
        std::string hidden; // what it must not show
    };
    const Case cases[] = {
        {dir.file("missing/dir/db.sqlite"), "missing/dir/db.sqlite", ""},
        // Port 1 on loopback: nothing listens there.
        {"postgresql://veluna:s3cret-pw@127.0.0.1:1/shop?connect_timeout=2",
         "postgresql://veluna:***@127.0.0.1:1/shop", "s3cret-pw"},
        {"postgres://127.0.0.1:1/shop?sslmode=disable&password=other-pw", "password=***",
         "other-pw"},
    };
    for (const Case& c : cases) {
        Expected<std::unique_ptr<Store>> opened = openStore(c.db);
        EXPECT_FALSE(opened) << c.db;
        const std::string& error = opened.error();
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        if (!c.hidden.empty()) {
            EXPECT_EQ(error.find(c.hidden), std::string::npos) << error;
        }
    }
}
