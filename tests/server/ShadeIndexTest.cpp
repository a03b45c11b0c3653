/*
 * Checks the colour index against its own slow reference. Shades go in through add, build runs
 * once after the last add, and the same query is then put to match and matchExhaustive, whose
 * answers expectSame compares position by position. Further tests check order, tolerance and type
 * of the results, queries that must come back empty, and the lower bound on the colour distance.
 * Random input comes from fixed seeds, so a failing query number can be run again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>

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
        // Shade 17 takes the colour of shade 16; both are type 103 but have different brands, so a
        // query sees a true tie. Shade 0 has no predecessor and takes the initial value of last.
        if (i % 17 == 0) {
            lab = last;
        }
        last = lab;
        // The key is the insertion number and also tells the type: keys divisible by 3 are type
        // 106. Brands run from 0 to 4, which is why the brand lists below have five entries.
        index.add(i % 3 == 0 ? 106 : 103, static_cast<std::uint32_t>(i),
                  static_cast<std::uint16_t>(i % 5), lab);
    }
    index.build();
    return index;
}

void expectSame(const std::vector<ShadeIndex::Match>& fast,
                const std::vector<ShadeIndex::Match>& reference, const std::string& what) {
    // The sizes must agree before reference is indexed. A failure here leaves this helper but not
    // the calling loop, so later queries still run.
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
        // Tolerance, limit, brand filter and weights change at steps of 4, 3, 5 and 7, so they
        // meet in many mixes. Query 35, for example, has tolerance 100, limit 45, the brand filter
        // and the special weights.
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
    // Each step puts the previous field back to a usable value, so that the field under test is
    // what empties the answer.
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

// A search that skips shades by this bound would lose real matches if the bound came out above the
// exact distance.
TEST(ShadeIndex, LowerBoundNeverExceedsTheDistance) {
    SeedRandom rnd(11);
    double ratioSum = 0;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        Lab p{rnd.range(0, 100), rnd.range(-100, 100), rnd.range(-110, 100)};
        Lab q{rnd.range(0, 100), rnd.range(-100, 100), rnd.range(-110, 100)};
        if (i % 4 == 0) { // near pairs, where the bound decides most
            q = {p.L + rnd.range(-3, 3), p.a + rnd.range(-6, 6), p.b + rnd.range(-6, 6)};
        } else if (i % 4 == 1) { // nearly equal colours, where float rounding matters most
            q = {p.L + rnd.range(-0.01, 0.01), p.a + rnd.range(-0.01, 0.01),
                 p.b + rnd.range(-0.01, 0.01)};
        }
        DeltaEWeights w = i % 5 == 0 ? DeltaEWeights{1.4, 0.6, 2} : DeltaEWeights{};
        double exact = ciede2000(p, q, w);
        float bound =
            ciede2000LowerBound(float(p.L), float(p.a), float(p.b), float(std::hypot(p.a, p.b)),
                                float(q.L), float(q.a), float(q.b), float(std::hypot(q.a, q.b)), w);
        // The slack covers float rounding: an exact distance of 20 allows a bound up to 20.003.
        // For nearly equal colours the relative part vanishes and the fixed 1e-3 carries the
        // check.
        ASSERT_LE(bound, exact * (1 + 1e-4) + 1e-3)
            << i << std::setprecision(9) << " " << p.L << "," << p.a << "," << p.b << " " << q.L
            << "," << q.a << "," << q.b << " exact " << exact << " bound " << bound;
        ratioSum += exact > 0 ? bound / exact : 1;
    }
    // A bound of constant zero would pass the check above, so the average ratio must also show
    // that it comes close to the distance.
    EXPECT_GT(ratioSum / n, 0.7) << "the bound is too loose to help";
}

TEST(ShadeIndex, SeedCatalogueQueriesEqualExhaustiveSearch) {
    veluna::catalog::CatalogData seed = veluna::catalog::SeedCatalog::generate();
    ShadeIndex index;
    for (std::size_t i = 0; i < seed.shades.size(); ++i) {
        const auto& s = seed.shades[i];
        index.add(s.productType, static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(i % 14),
                  rgbToLab(rgbFromHex(s.color)));
    }
    index.build();
    SeedRandom rnd(5);
    for (int i = 0; i < 1000; ++i) {
        const auto& s = seed.shades[static_cast<std::size_t>(rnd.pick(int(seed.shades.size())))];
        ShadeIndex::Query q;
        q.productType = s.productType;
        // Going through HSV keeps these queries to colours that RGB can show, unlike the free Lab
        // values used above.
        q.lab = rgbToLab(hsvToRgb(rnd.range(0, 360), rnd.uniform(), rnd.uniform()));
        if (i % 2 == 0) { // near a catalogue colour, as a capture usually is
            Lab l = rgbToLab(rgbFromHex(s.color));
            q.lab = {l.L + rnd.range(-4, 4), l.a + rnd.range(-4, 4), l.b + rnd.range(-4, 4)};
        }
        expectSame(index.match(q), index.matchExhaustive(q), "query " + std::to_string(i));
    }
}
