#include "server/ShadeCatalog.h"

#include <algorithm>

namespace veluna::server {

namespace {

constexpr const char* CATALOG_PREFIX = "catalog/";

// The name under "catalog/" of a relative catalogue address, or empty.
std::string catalogName(const std::optional<std::string>& address) {
    if (!address || address->rfind(CATALOG_PREFIX, 0) != 0) return {};
    return address->substr(std::char_traits<char>::length(CATALOG_PREFIX));
}

// 5 gives 1.0 and 10 gives 2.0; a value outside 1 to 50 is neutral instead of being clamped.
double weight(int fifths) { return (fifths >= 1 && fifths <= 50) ? fifths / 5.0 : 1.0; }

} // namespace

Lab labFromHsb(int hue, int saturation, int brightness) {
    return rgbToLab(hsvToRgb(hue, saturation / 100.0, brightness / 100.0));
}

ShadeCatalog::ShadeCatalog(catalog::CatalogData data) : _data(std::move(data)) {
    for (std::size_t i = 0; i < _data.brands.size(); ++i)
        _brandNumbers.emplace(_data.brands[i], static_cast<std::uint16_t>(i));
    for (std::size_t i = 0; i < _data.shades.size(); ++i) {
        const catalog::CatalogShade& s = _data.shades[i];
        _byId.emplace(s.colorId, i);
        auto brand = _brandNumbers.find(s.brand);
        std::uint16_t brandNumber =
            brand == _brandNumbers.end() ? static_cast<std::uint16_t>(0xFFFF) : brand->second;
        _index.add(s.productType, static_cast<std::uint32_t>(i), brandNumber,
                   rgbToLab(rgbFromHex(s.color)));
        if (s.pictures == catalog::Pictures::NONE) continue;
        using catalog::PictureVariant;
        std::string main = catalogName(s.imageUrl);
        std::string alt = catalogName(s.altImageUrl);
        if (!main.empty()) {
            if (s.pictures == catalog::Pictures::FULL)
                _pictures[main] = {s.productType, s.color, PictureVariant::PRODUCT, nullptr};
            _pictures["th_" + main] = {s.productType, s.color, PictureVariant::THUMBNAIL, nullptr};
        }
        if (!alt.empty()) {
            if (s.pictures == catalog::Pictures::FULL)
                _pictures[alt] = {s.productType, s.color, PictureVariant::ALTERNATIVE, nullptr};
            _pictures["th_" + alt] = {s.productType, s.color, PictureVariant::ALTERNATIVE_THUMBNAIL,
                                      nullptr};
        }
    }
    _index.build();
    for (const auto& c : _data.featured) {
        for (const auto& p : c.panels) {
            std::string name = catalogName(p.file);
            if (!name.empty()) _pictures[name] = {p.types, 0, catalog::PictureVariant::PRODUCT, &p};
        }
    }
}

const catalog::CatalogShade* ShadeCatalog::shade(std::int64_t colorId) const {
    auto it = _byId.find(colorId);
    return it == _byId.end() ? nullptr : &_data.shades[it->second];
}

const catalog::FeaturedCollection* ShadeCatalog::collection(const std::string& name) const {
    for (const auto& c : _data.featured)
        if (c.name == name) return &c;
    return nullptr;
}

std::optional<ShadeCatalog::Picture> ShadeCatalog::picture(const std::string& name) const {
    auto it = _pictures.find(name);
    if (it == _pictures.end()) return std::nullopt;
    return it->second;
}

std::vector<ShadeCatalog::Match> ShadeCatalog::match(const MatchRequest& r) const {
    std::optional<int> type = catalog::productTypeForArea(r.makeupArea);
    if (!type) return {};
    std::vector<char> allowed;
    ShadeIndex::Query q;
    if (!r.brands.empty()) {
        allowed.assign(_data.brands.size(), 0);
        for (const std::string& b : r.brands) {
            auto it = _brandNumbers.find(b);
            if (it != _brandNumbers.end()) allowed[it->second] = 1;
        }
        q.allowedBrands = &allowed;
    }
    if (r.page > MAX_PAGE) return {}; // the index ranks no further than MAX_PAGE full pages
    int limit = std::clamp(r.limit, 1, MAX_RESULTS);
    int page = std::max(r.page, 1);
    int tolerance = (r.tolerance >= 1 && r.tolerance <= 50) ? r.tolerance : DEFAULT_TOLERANCE;
    q.productType = *type;
    q.lab = labFromHsb(std::clamp(r.hue, 0, 359), std::clamp(r.saturation, 0, 100),
                       std::clamp(r.brightness, 0, 100));
    q.maxDistance = tolerance * DISTANCE_PER_TOLERANCE;
    q.limit = static_cast<std::size_t>(limit) * page;
    q.weights = {weight(r.lightnessWeight), weight(r.chromaWeight), weight(r.hueWeight)};
    std::vector<ShadeIndex::Match> found = _index.match(q);
    std::vector<Match> out;
    for (std::size_t i = static_cast<std::size_t>(limit) * (page - 1); i < found.size(); ++i)
        out.push_back({&_data.shades[found[i].key], found[i].distance});
    return out;
}

} // namespace veluna::server
