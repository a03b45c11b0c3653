#include "platform/backend/LaunchOptions.h"

#include <charconv>

namespace veluna {

namespace {
// Accepts a number only when it uses up the whole text and is not below zero: "250" gives 250,
// while "250ms" leaves text over and "-5" is negative, so both are refused. `out` is written on
// success alone.
bool parseMs(const std::string& text, double& out) {
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < 0) return false;
    out = v;
    return true;
}
} // namespace

std::string LaunchOptions::usage() {
    return "usage: veluna [--device NAME] [--screen WxH] [--dpi N] [--manufacturer TEXT]\n"
           "              [--sdk N] [--os TEXT] [--data-dir DIR] [--config-dir DIR]\n"
           "              [--front-camera SRC] [--back-camera SRC]\n"
           "              [--headless [--network on|off] [--script FILE] [--out DIR]]\n"
           "              [--quit-after MS] [--screenshot-on-quit FILE] [--dump-on-quit FILE]\n"
           "devices: " +
           DeviceProfile::namesText() + "\n";
}

Expected<LaunchOptions> LaunchOptions::parse(const std::vector<std::string>& args) {
    auto fail = [](std::string message) { return Unexpected(std::move(message)); };
    LaunchOptions out;
    out.profile = *DeviceProfile::find(DeviceProfile::DEFAULT_NAME);
    // Overrides apply on top of the chosen device wherever they appear on the line.
    std::vector<std::pair<std::string, std::string>> overrides;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            out.help = true;
        } else if (a == "--headless") {
            out.headless = true;
        } else if (a == "--device") {
            if (!value(v)) return fail("--device needs a name");
            auto p = DeviceProfile::find(v);
            if (!p) {
                return fail("unknown device \"" + v +
                            "\"; known devices: " + DeviceProfile::namesText());
            }
            out.profile = *p;
        } else if (DeviceProfile::isOverrideFlag(a)) {
            if (!value(v)) return fail(a + " needs a value");
            overrides.emplace_back(a, v);
        } else if (a == "--network") {
            if (!value(v) || (v != "on" && v != "off")) return fail("--network wants on or off");
            out.networkUp = v == "on";
        } else if (a == "--data-dir") {
            if (!value(out.dataDir)) return fail("--data-dir needs a directory");
        } else if (a == "--config-dir") {
            if (!value(out.configDir)) return fail("--config-dir needs a directory");
        } else if (a == "--script") {
            if (!value(out.script)) return fail("--script needs a file");
        } else if (a == "--out") {
            if (!value(out.outDir)) return fail("--out needs a directory");
        } else if (a == "--front-camera") {
            if (!value(out.frontCamera)) return fail("--front-camera needs a source");
        } else if (a == "--back-camera") {
            if (!value(out.backCamera)) return fail("--back-camera needs a source");
        } else if (a == "--screenshot-on-quit") {
            if (!value(out.screenshotOnQuit)) return fail("--screenshot-on-quit needs a file");
        } else if (a == "--dump-on-quit") {
            if (!value(out.dumpOnQuit)) return fail("--dump-on-quit needs a file");
        } else if (a == "--quit-after") {
            if (!value(v) || !parseMs(v, out.quitAfterMs))
                return fail("--quit-after wants milliseconds");
        } else if (a == "--back-key-after") {
            if (!value(v) || !parseMs(v, out.backKeyAfterMs))
                return fail("--back-key-after wants milliseconds");
        } else {
            return fail("unknown option \"" + a + "\"");
        }
    }
    for (const auto& [flag, v] : overrides)
        if (auto applied = out.profile.applyOverride(flag, v); !applied)
            return fail(applied.error());
    if (!out.frontCamera.empty()) out.profile.frontCamera = out.frontCamera;
    if (!out.backCamera.empty()) out.profile.backCamera = out.backCamera;
    return out;
}

} // namespace veluna
