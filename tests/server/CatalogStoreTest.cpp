/*
 * Runs the server's SQLite store against a new database file for each test. The catalogue is
 * written and read back as a whole, while user ids and metrics reports are added one at a time.
 * Failures come back as a false result with a text in the error argument, and a rejected change
 * must leave the earlier contents in place.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "server/CatalogStore.h"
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

class CatalogStoreTest : public ::testing::Test {
protected:
    // A fatal assertion here makes the framework skip the test body, so no test runs on an
    // unopened store.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(store.open(dir.file("db.sqlite"), error)) << error;
    }
    // Declared before the store, so it is destroyed after it and the directory is removed once the
    // store is gone.
    test::TempDir dir;
    CatalogStore store;
};

} // namespace

TEST_F(CatalogStoreTest, SeedRoundTripsThroughTheDatabase) {
    EXPECT_TRUE(store.catalogueEmpty());
    catalog::CatalogData seed = catalog::SeedCatalog::generate();
    std::string error;
    ASSERT_TRUE(store.writeCatalogue(seed, error)) << error;
    EXPECT_FALSE(store.catalogueEmpty());
    catalog::CatalogData back = store.readCatalogue();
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

TEST_F(CatalogStoreTest, ReplacingShadesIsAllOrNothing) {
    std::string error;
    ASSERT_TRUE(store.writeCatalogue(catalog::SeedCatalog::generate(), error)) << error;
    std::string before = csvOf(store.readCatalogue().shades);

    catalog::CatalogShade a;
    a.colorId = 1;
    a.productType = catalog::TYPE_LIPSTICK;
    a.brand = "Zeta";
    a.productLine = "Line";
    a.shadeName = "One";
    // The copy keeps colour id 1 under another brand, so the id alone causes the clash. The first
    // shade is acceptable by itself, and it must not remain after the second one fails.
    catalog::CatalogShade duplicate = a;
    duplicate.brand = "Alpha";
    EXPECT_FALSE(store.replaceShades({a, duplicate}, error)) << "duplicate colour id";
    EXPECT_EQ(csvOf(store.readCatalogue().shades), before);

    ASSERT_TRUE(store.replaceShades({a}, error)) << error;
    catalog::CatalogData after = store.readCatalogue();
    ASSERT_EQ(after.shades.size(), 1u);
    // The brand list follows the shades: replacing them all with one "Zeta" shade leaves that
    // single brand.
    EXPECT_EQ(after.brands, std::vector<std::string>{"Zeta"});
    EXPECT_FALSE(after.featured.empty()) << "featured collections are kept";
}

TEST_F(CatalogStoreTest, SameGuidSameUserId) {
    auto a = store.userIdFor("guid-a", "1574");
    auto b = store.userIdFor("guid-b", "1574");
    // Both results are optional, and this check has to precede the dereferences below.
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(store.userIdFor("guid-a", "1574"), a);
    // The user id depends on the guid alone; another second argument gives the same id.
    EXPECT_EQ(store.userIdFor("guid-a", "other app"), a);
    // Text that looks like SQL is only ever a value.
    auto c = store.userIdFor("x'); DROP TABLE users; --", "1");
    ASSERT_TRUE(c);
    EXPECT_EQ(store.userIdFor("guid-b", "1574"), b);
}

TEST_F(CatalogStoreTest, IdsSurviveReopening) {
    auto a = store.userIdFor("guid-a", "1574");
    MetricsReport r;
    r.values[0] = "Select Bottom Nav Clear";
    r.values[14] = "Main";
    r.apiSig = "00";
    ASSERT_TRUE(store.storeReport(r));
    // The fixture's store is still open on this file, so the second one sees only what has already
    // been committed.
    CatalogStore again;
    std::string error;
    ASSERT_TRUE(again.open(dir.file("db.sqlite"), error)) << error;
    EXPECT_EQ(again.userIdFor("guid-a", "1574"), a);
    auto reports = again.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].report.values[0], "Select Bottom Nav Clear");
    EXPECT_FALSE(reports[0].report.values[1]) << "absent stays absent";
    EXPECT_EQ(reports[0].report.apiSig, "00");
    EXPECT_FALSE(reports[0].report.verified);
}

TEST_F(CatalogStoreTest, UnopenablePathIsAnError) {
    CatalogStore bad;
    std::string error;
    // Opening may create the file but not its missing parent directories.
    EXPECT_FALSE(bad.open(dir.file("missing/dir/db.sqlite"), error));
    EXPECT_FALSE(error.empty());
}
