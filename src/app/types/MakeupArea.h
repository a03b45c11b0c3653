#pragma once
// The seven makeup areas the app's screens choose from, in slide-menu order, taken from the
// product table (app/types/Product.h). Each area text goes with one makeup-dictionary key and one
// product type; the screens that change the area set all three together.

#include <array>
#include <string_view>

#include "app/types/Product.h"

namespace veluna {

struct MakeupArea {
    std::string_view area;  // the text sent to the matching service and persisted as the last area
    std::string_view key;   // the key into Model::makeupValues
    AssetType assetType;    // the product type
    std::string_view label; // the slide-menu label

    // The entry whose area text is exactly `area`, or nullptr.
    static const MakeupArea* find(std::string_view area);
    // The entry for a product type, or nullptr (eyeliner and the accessories have no area).
    static const MakeupArea* forAssetType(AssetType assetType);
};

namespace product_detail {
constexpr auto makeupAreas() {
    std::array<MakeupArea, count([](const Product& p) { return p.menuRow >= 0; })> areas{};
    for (const Product& p : PRODUCTS)
        if (p.menuRow >= 0) areas[size_t(p.menuRow)] = {p.area, p.key, *p.type, p.label};
    return areas;
}
} // namespace product_detail

inline constexpr auto MAKEUP_AREAS = product_detail::makeupAreas();
static_assert(
    [] {
        for (const MakeupArea& a : MAKEUP_AREAS)
            if (a.area.empty()) return false;
        return true;
    }(),
    "every slide-menu row 0..n-1 exactly once");

inline const MakeupArea* MakeupArea::find(std::string_view area) {
    for (const auto& a : MAKEUP_AREAS)
        if (a.area == area) return &a;
    return nullptr;
}

inline const MakeupArea* MakeupArea::forAssetType(AssetType assetType) {
    for (const auto& a : MAKEUP_AREAS)
        if (a.assetType == assetType) return &a;
    return nullptr;
}

} // namespace veluna
