#pragma once
// Device classes. Only the values matter: several names share a class, and the screens that choose
// smaller margins test for class 1.

namespace veluna {

struct DeviceType {
    static constexpr int IPHONE_4 = 0;
    static constexpr int IPHONE_5 = 1;
    static constexpr int IPHONE_5S = 1;
    static constexpr int IPHONE_6 = 1;
    static constexpr int IPHONE_6_PLUS = 1;
    static constexpr int IPAD_RETINA = 2;
    static constexpr int IPAD_2 = 2;
    static constexpr int OTHER = -1;
};

} // namespace veluna
