#pragma once
// The command line of the app: which device to stand in for, where the data and configuration
// live, which backend runs it, and the automation and debugging switches of each backend.

#include <string>
#include <vector>

#include "platform/core/Expected.h"
#include "platform/device/DeviceProfile.h"

namespace veluna {

struct LaunchOptions {
    DeviceProfile profile;
    bool headless = false;
    std::string dataDir;
    std::string configDir;
    bool networkUp = true;
    std::string script;
    std::string outDir = "veluna-out";
    std::string frontCamera;
    std::string backCamera;
    // Desktop: leave the app after this many milliseconds (negative: never).
    double quitAfterMs = -1;
    // Desktop: on leaving, save the window's last rendered frame / the tree dump here.
    std::string screenshotOnQuit;
    std::string dumpOnQuit;
    // Desktop: synthesise an Escape key press through the window's event queue after this many
    // milliseconds (negative: never), to check the back-key path end to end.
    double backKeyAfterMs = -1;
    bool help = false;

    // Parses argv[1..]; on failure the error is a message for the user.
    static Expected<LaunchOptions> parse(const std::vector<std::string>& args);
    static std::string usage();
};

} // namespace veluna
