#pragma once

#include <cstdint>
#include <iosfwd>

#include "catalog/CatalogTypes.h"

// Deterministic generator of the seed catalogue: invented brands, product lines, shades over the
// seven makeup areas with colour ranges like real ones, featured collections and share texts.
// The same seed always gives the same catalogue, byte for byte.
namespace veluna::catalog {

class SeedCatalog {
public:
    static constexpr std::uint64_t DEFAULT_SEED = 20140613;
    static constexpr int FIRST_COLOR_ID = 10001;
    static constexpr int PRODUCT_VIEW_ID_OFFSET = 500000;

    static CatalogData generate(std::uint64_t seed = DEFAULT_SEED);
};

// Small deterministic generator (splitmix64) so that catalogues do not depend on the standard
// library's distributions, which differ between implementations.
class SeedRandom {
public:
    explicit SeedRandom(std::uint64_t seed) : _state(seed) {}
    std::uint64_t next();
    double uniform();                   // [0, 1)
    double range(double lo, double hi); // [lo, hi)
    int pick(int count);                // [0, count)

private:
    std::uint64_t _state;
};

} // namespace veluna::catalog
