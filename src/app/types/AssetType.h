#pragma once
// Try-on product types. The matching service and the product records use the same numbers:
// 100 to 112 are makeup products, the small numbers accessories.

namespace veluna {

struct AssetType {
    static constexpr int Blush = 100;
    static constexpr int Lipstick = 103;
    static constexpr int Lipgloss = 104;
    static constexpr int Eyeshadow = 106;
    static constexpr int Eyebrows = 109;
    static constexpr int Foundation = 110;
    static constexpr int Eyeliner = 111;
    static constexpr int Bronzer = 112;
    static constexpr int Neckwear = 2;
    static constexpr int Glasses = 35;
    static constexpr int Earrings = 40;
    static constexpr int Hair = 41;
    static constexpr int Headwear = 42;
};

} // namespace veluna
