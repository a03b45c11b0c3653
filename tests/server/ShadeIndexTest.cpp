#include <gtest/gtest.h>

#include "server/ShadeIndex.h"
#include "tools/seedcatalog/SeedCatalog.h"

using namespace veluna::server;
using veluna::catalog::SeedRandom;

namespace {

// A random catalogue of two product types with some exact duplicates, so that ties occur.
ShadeIndex randomIndex(int count, std::uint64_t seed) {
    SeedRandom rnd(seed);
    ShadeIndex index;
    Lab last;
    for (int i = 0; i < count; ++i) {
        Lab lab{rnd.range(0, 100), rnd.range(-80, 80), rnd.range(-80, 80)};
        if (i % 17 == 0) {
            lab = last;
        }
        last = lab;
        index.add(i % 3 == 0 ? 106 : 103, static_cast<std::uint32_t>(i),
                  static_cast<std::uint16_t>(i % 5), lab);
    }
    index.build();
    return index;
}

void expectSame(const std::vector<ShadeIndex::Match>& fast,
                const std::vector<ShadeIndex::Match>& reference, const std::string& what) {
    ASSERT_EQ(fast.size(), reference.size()) << what;
    for (std::size_t i = 0; i < fast.size(); ++i) {
        // Keys may only differ where two distances agree within float rounding.
        if (fast[i].key != reference[i].key) {
            EXPECT_NEAR(fast[i].distance, reference[i].distance, 1e-3) << what << " #" << i;
        }
        EXPECT_NEAR(fast[i].distance, reference[i].distance, 2e-3) << what << " #" << i;
    }
}

} // namespace

TEST(ShadeIndex, PrunedSearchEqualsExhaustiveSearch) {
    ShadeIndex index = randomIndex(6000, 7);
    SeedRandom rnd(99);
    std::vector<char> someBrands = {1, 0, 0, 1, 0};
    for (int i = 0; i < 200; ++i) {
        ShadeIndex::Query q;
        q.productType = i % 2 ? 103 : 106;
        q.lab = {rnd.range(-5, 105), rnd.range(-90, 90), rnd.range(-90, 90)};
        q.maxDistance = std::vector<double>{2, 8, 20, 100}[static_cast<std::size_t>(i % 4)];
        q.limit = std::vector<std::size_t>{1, 15, 45}[static_cast<std::size_t>(i % 3)];
        q.allowedBrands = i % 5 == 0 ? &someBrands : nullptr;
        if (i % 7 == 0) {
            q.weights = {2, 1, 0.5};
        }
        expectSame(index.match(q), index.matchExhaustive(q), "query " + std::to_string(i));
    }
}

TEST(ShadeIndex, ResultsAreNearestFirstWithinToleranceAndOfTheType) {
    ShadeIndex index = randomIndex(3000, 3);
    ShadeIndex::Query q;
    q.productType = 103;
    q.lab = {40, 50, 20};
    q.maxDistance = 20;
    auto found = index.match(q);
    ASSERT_EQ(found.size(), 15u);
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_LE(found[i].distance, 20.0f);
        EXPECT_NE(found[i].key % 3, 0u) << "a shade of the other type";
        if (i > 0) {
            EXPECT_LE(found[i - 1].distance, found[i].distance);
        }
    }
}

TEST(ShadeIndex, EdgeCasesGiveEmptyAnswers) {
    ShadeIndex index = randomIndex(300, 5);
    ShadeIndex::Query q;
    q.lab = {50, 0, 0};
    q.productType = 999;
    EXPECT_TRUE(index.match(q).empty()) << "unknown type";
    q.productType = 103;
    q.limit = 0;
    EXPECT_TRUE(index.match(q).empty()) << "zero limit";
    q.limit = 15;
    q.maxDistance = -1;
    EXPECT_TRUE(index.match(q).empty()) << "negative tolerance";
    std::vector<char> noBrand(5, 0);
    q.maxDistance = 100;
    q.allowedBrands = &noBrand;
    EXPECT_TRUE(index.match(q).empty()) << "no brand allowed";
    ShadeIndex empty;
    empty.build();
    EXPECT_TRUE(empty.match(q).empty());
}
