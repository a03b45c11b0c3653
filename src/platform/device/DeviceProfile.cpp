#include "platform/device/DeviceProfile.h"

#include <charconv>

namespace veluna {

namespace {
// Bounds on overridden values: beyond them the offscreen surface would not fit in memory.
constexpr int MAX_SCREEN_SIDE = 8192;
constexpr int MAX_DPI = 2000;
constexpr int MAX_SDK = 100000;

// Accepts only a text that is a number from start to end and within lo to hi, so "", "+5" and
// "132dpi" fail. out is written only on success, which lets callers pass a field directly.
bool parseInt(const std::string& text, int lo, int hi, int& out) {
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
    out = v;
    return true;
}
} // namespace

const char* DeviceProfile::DEFAULT_NAME = "ipad2";

const std::vector<DeviceProfile>& DeviceProfile::all() {
    static const std::vector<DeviceProfile> profiles = {
        {"iphone4", 640, 960, 326, "Apple iOS", 7, "7.1.2", "", ""},
        {"iphone5", 640, 1136, 326, "Apple iOS", 8, "8.4.1", "", ""},
        {"ipad2", 768, 1024, 132, "Apple iOS", 8, "8.4.1", "", ""},
        {"ipad-retina", 1536, 2048, 264, "Apple iOS", 9, "9.3.5", "", ""},
        {"android-720", 720, 1280, 320, "Android Linux", 22, "5.1", "", ""},
        {"android-1080", 1080, 1920, 480, "Android Linux", 23, "6.0.1", "", ""},
    };
    return profiles;
}

std::optional<DeviceProfile> DeviceProfile::find(const std::string& name) {
    for (const auto& p : all())
        if (p.name == name) return p;
    return std::nullopt;
}

// Joins the names in table order, for example "iphone4, iphone5, ipad2" and so on.
std::string DeviceProfile::namesText() {
    std::string out;
    for (const auto& p : all()) {
        if (!out.empty()) out += ", ";
        out += p.name;
    }
    return out;
}

// Must list the same flags as applyOverride: one missing here is not recognised as an override,
// and one missing there ends in the unknown-option error.
bool DeviceProfile::isOverrideFlag(const std::string& flag) {
    return flag == "--screen" || flag == "--dpi" || flag == "--manufacturer" || flag == "--sdk" ||
           flag == "--os";
}

Expected<void> DeviceProfile::applyOverride(const std::string& flag, const std::string& value) {
    if (flag == "--screen") {
        auto x = value.find('x');
        int w = 0, h = 0;
        if (x == std::string::npos || !parseInt(value.substr(0, x), 1, MAX_SCREEN_SIDE, w) ||
            !parseInt(value.substr(x + 1), 1, MAX_SCREEN_SIDE, h)) {
            return Unexpected("--screen wants WIDTHxHEIGHT in pixels (1 to " +
                              std::to_string(MAX_SCREEN_SIDE) + "), got \"" + value + "\"");
        }
        width = w;
        height = h;
    } else if (flag == "--dpi") {
        if (!parseInt(value, 1, MAX_DPI, dpi))
            return Unexpected("--dpi wants a number, got \"" + value + "\"");
    } else if (flag == "--sdk") {
        if (!parseInt(value, 0, MAX_SDK, sdkLevel))
            return Unexpected("--sdk wants a number, got \"" + value + "\"");
    } else if (flag == "--manufacturer") {
        manufacturer = value;
    } else if (flag == "--os") {
        osVersion = value;
    } else {
        return Unexpected("unknown device option " + flag);
    }
    return {};
}

} // namespace veluna
