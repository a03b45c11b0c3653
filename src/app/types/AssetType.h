#pragma once
// Try-on product types. The matching service and the product records use the same numbers:
// 100 to 112 are makeup products, the small numbers accessories. What else belongs to each type
// (its dictionary key, layer, area) is in the product table, app/types/Product.h.

namespace veluna {

enum class AssetType : int {
    Blush = 100,
    Lipstick = 103,
    Lipgloss = 104,
    Eyeshadow = 106,
    Eyebrows = 109,
    Foundation = 110,
    Eyeliner = 111,
    Bronzer = 112,
    Neckwear = 2,
    Glasses = 35,
    Earrings = 40,
    Hair = 41,
    Headwear = 42,
};

} // namespace veluna
