#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalog/CatalogTypes.h"
#include "server/ShadeIndex.h"
#include "tools/seedcatalog/CatalogPictures.h"

// The catalogue as the server answers from it: read once from the store at start, immutable after,
// so worker threads share it without locks. Holds the matching index and the names of the pictures
// the server may generate.
namespace veluna::server {

// A GetMatchingColors request as the gateway reads its fourteen arguments.
struct MatchRequest {
    std::string makeupArea;
    int hue = 0;        // degrees
    int saturation = 0; // percent
    int brightness = 0; // percent
    int limit = 15;
    int page = 1;
    int lightnessWeight = 5; // fifths: 5 is the standard formula
    int chromaWeight = 5;
    int hueWeight = 5;
    std::vector<std::string> brands; // empty: every brand
    int tolerance = 10;
};

class ShadeCatalog {
public:
    static constexpr int MAX_RESULTS = 15;
    static constexpr int MAX_PAGE = 20;
    static constexpr int DEFAULT_TOLERANCE = 10;
    // The largest CIEDE2000 distance a shade may have is this many times the tolerance argument.
    static constexpr double DISTANCE_PER_TOLERANCE = 2.0;

    struct Picture {
        int productType = 0;
        std::uint32_t color = 0;
        catalog::PictureVariant variant = catalog::PictureVariant::PRODUCT;
        const catalog::FeaturedPanel* panel = nullptr; // set for featured panel pictures
    };

    struct Match {
        const catalog::CatalogShade* shade = nullptr;
        double distance = 0;
    };

    explicit ShadeCatalog(catalog::CatalogData data);
    ShadeCatalog(const ShadeCatalog&) = delete;
    ShadeCatalog& operator=(const ShadeCatalog&) = delete;

    const catalog::CatalogData& data() const { return _data; }
    const catalog::CatalogShade* shade(std::int64_t colorId) const;
    const catalog::FeaturedCollection* collection(const std::string& name) const;

    std::vector<Match> match(const MatchRequest& request) const;

    // The picture behind a name under "catalog/" ("shade_10001.png", "th_shade_10001.png", ...),
    // or none when the catalogue has no such picture.
    std::optional<Picture> picture(const std::string& name) const;

private:
    catalog::CatalogData _data;
    std::unordered_map<std::int64_t, std::size_t> _byId;
    std::map<std::string, std::uint16_t> _brandNumbers;
    std::unordered_map<std::string, Picture> _pictures;
    ShadeIndex _index;
};

// The CIELAB value of the app's integer hue/saturation/brightness triple.
Lab labFromHsb(int hue, int saturation, int brightness);

} // namespace veluna::server
