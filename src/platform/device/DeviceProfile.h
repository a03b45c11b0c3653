#pragma once
// A device the app can stand in for: screen size in pixels, DPI, the manufacturer text, the SDK
// level and operating-system version of the device-information answer, and default camera sources.

#include <optional>
#include <string>
#include <vector>

#include "platform/core/Expected.h"

namespace veluna {

struct DeviceProfile {
    std::string name;
    int width = 0;
    int height = 0;
    int dpi = 0;
    // Contains "iOS" on Apple devices; the app's device class is chosen from it.
    std::string manufacturer;
    int sdkLevel = 0;
    std::string osVersion;
    // Camera sources by index ("0" back, "1" front); empty means none configured.
    std::string backCamera;
    std::string frontCamera;

    // The shipped profiles, in listing order.
    static const std::vector<DeviceProfile>& all();
    static std::optional<DeviceProfile> find(const std::string& name);
    // "iphone4, iphone5, ..." for messages.
    static std::string namesText();
    static const char* DEFAULT_NAME;

    // Applies one command-line override: flag is "--screen" (WxH), "--dpi", "--manufacturer",
    // "--sdk" or "--os". A value that does not fit leaves the profile unchanged.
    Expected<void> applyOverride(const std::string& flag, const std::string& value);
    static bool isOverrideFlag(const std::string& flag);
};

} // namespace veluna
