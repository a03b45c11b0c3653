#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "catalog/ColorScience.h"

// In-memory matching index: per product type, the CIELAB values of every shade packed as floats and
// sorted by lightness. A query walks outwards from the requested lightness and stops on each side
// as soon as the lightness term alone of CIEDE2000 exceeds the worst distance still wanted; within
// the window a trigonometry-free lower bound rejects most shades before the exact formula. Both
// bounds are exact, so a query returns exactly the nearest shades without evaluating the whole
// type.
namespace veluna::server {

class ShadeIndex {
public:
    struct Match {
        std::uint32_t key = 0; // the caller's handle of the shade (for example a row number)
        float distance = 0;    // CIEDE2000
    };

    struct Query {
        int productType = 0;
        Lab lab;
        double maxDistance = 20;
        std::size_t limit = 15;
        DeltaEWeights weights;
        // Indexed by brand number; null means every brand.
        const std::vector<char>* allowedBrands = nullptr;
    };

    void add(int productType, std::uint32_t key, std::uint16_t brand, const Lab& lab);
    // Sorts what was added; call once after the last add and before the first query.
    void build();
    void clear();

    // Shades of the type within maxDistance, nearest first (ties by key), at most limit of them.
    std::vector<Match> match(const Query& query) const;
    // The same answer by evaluating every shade of the type; the reference for tests.
    std::vector<Match> matchExhaustive(const Query& query) const;

    std::size_t size() const;

private:
    struct Column {
        int productType = 0;
        std::vector<float> L, a, b, chroma;
        std::vector<std::uint32_t> key;
        std::vector<std::uint16_t> brand;
    };

    const Column* column(int productType) const;

    std::vector<Column> _columns;
};

// CIEDE2000 in single precision with the first colour's chroma given; the index's inner loop.
float ciede2000Fast(float l1, float a1, float b1, float c1, float l2, float a2, float b2, float c2,
                    const DeltaEWeights& w);

// A lower bound of CIEDE2000 that needs no trigonometry: the hue difference comes from the identity
// dH'^2 = da'^2 + db^2 - dC'^2, and the hue-dependent weights T and RT are taken at their
// extremes. Lets the index reject most candidates before the exact formula.
float ciede2000LowerBound(float l1, float a1, float b1, float c1, float l2, float a2, float b2,
                          float c2, const DeltaEWeights& w);

} // namespace veluna::server
