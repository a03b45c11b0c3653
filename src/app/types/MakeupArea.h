#pragma once
// The seven makeup areas the app's screens choose from. Each area text goes with one
// makeup-dictionary key and one product type; the screens that change the area set all three
// together.

#include <array>
#include <string_view>

#include "app/types/AssetType.h"

namespace veluna {

struct MakeupArea {
    std::string_view area;  // the text sent to the matching service and persisted as the last area
    std::string_view key;   // the key into Model::makeupValues
    int assetType;          // an AssetType value
    std::string_view label; // the slide-menu label

    // The entry whose area text is exactly `area`, or nullptr.
    static const MakeupArea* find(std::string_view area);
    // The entry for a product type, or nullptr (eyeliner and the accessories have no area).
    static const MakeupArea* forAssetType(int assetType);
};

inline constexpr std::array<MakeupArea, 7> MAKEUP_AREAS = {{
    {"Lipstick", "lipstick", AssetType::Lipstick, "Lipstick"},
    {"Lip Gloss", "lipgloss", AssetType::Lipgloss, "Lip Gloss"},
    {"eyeshadow", "eyeshadow", AssetType::Eyeshadow, "Eyeshadow"},
    {"eyebrows", "eyebrows", AssetType::Eyebrows, "Eyebrows"},
    {"blush", "blush", AssetType::Blush, "Blush"},
    {"bronzer", "bronzer", AssetType::Bronzer, "Bronzer"},
    {"foundation", "foundation", AssetType::Foundation, "Foundation"},
}};

inline const MakeupArea* MakeupArea::find(std::string_view area) {
    for (const auto& a : MAKEUP_AREAS)
        if (a.area == area)
            return &a;
    return nullptr;
}

inline const MakeupArea* MakeupArea::forAssetType(int assetType) {
    for (const auto& a : MAKEUP_AREAS)
        if (a.assetType == assetType)
            return &a;
    return nullptr;
}

} // namespace veluna
