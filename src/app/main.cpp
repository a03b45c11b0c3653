// The veluna executable: picks the device, the data and configuration folders and the backend,
// creates the application root and runs it.

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/MultiDevice.h"
#include "app/controller/Controller.h"
#include "app/model/Model.h"
#include "platform/backend/LaunchOptions.h"
#include "platform/backend/desktop/DesktopBackend.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/backend/headless/ScriptRunner.h"
#include "platform/display/Loader.h"
#include "platform/media/CameraRegistry.h"
#include "platform/store/StoreDatabase.h"

using namespace veluna;

namespace {

namespace fs = std::filesystem;

// The error_code overload makes an unreadable or missing path count as false instead of throwing.
bool hasStartup(const fs::path& dir) {
    std::error_code ec;
    return fs::is_regular_file(dir / MultiDevice::STARTUP_FILE, ec);
}

// The packaged configs/ folder: beside the executable's folder (an installed layout), else the
// source tree's.
std::string findConfigDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // Climbs from the executable's folder to the root. For /opt/app/bin/veluna it tries
        // /opt/app/bin/configs, /opt/app/configs, /opt/configs and /configs, and the nearest match
        // wins.
        for (fs::path dir = exe.parent_path(); !dir.empty(); dir = dir.parent_path()) {
            if (hasStartup(dir / "configs")) return (dir / "configs").string();
            // The root's parent is the root itself, so without this break the loop would never
            // end.
            if (dir == dir.root_path()) break;
        }
    }
    return Controller::defaultConfigDir();
}

AppHooks appHooks(const LaunchOptions& options) {
    AppHooks hooks;
    std::string configDir = options.configDir;
    hooks.create = [configDir](Stage& stage) -> std::shared_ptr<Node> {
        MultiDevice::Options o;
        o.configDir = configDir;
        o.stores = &StoreDatabase::instance();
        return MultiDevice::create(stage, o);
    };
    hooks.modelJson = [] {
        if (MultiDevice::access && MultiDevice::access->myModel()) {
            return MultiDevice::access->myModel()->toJson();
        }
        return nlohmann::json::object();
    };
    return hooks;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = LaunchOptions::parse(args);
    if (!parsed) {
        std::cerr << "veluna: " << parsed.error() << "\n" << LaunchOptions::usage();
        // Bad arguments and a missing startup file both end with status 2, while a help request
        // ends with 0.
        return 2;
    }
    LaunchOptions options = std::move(*parsed);
    if (options.help) {
        std::cout << LaunchOptions::usage() << "script commands (--script FILE, one a line):\n";
        std::istringstream commands(ScriptRunner::usage());
        for (std::string line; std::getline(commands, line);) std::cout << "  " << line << "\n";
        return 0;
    }
    if (options.configDir.empty()) options.configDir = findConfigDir();
    // This also checks a folder given on the command line, not just one that was found.
    if (!hasStartup(options.configDir)) {
        std::cerr << "veluna: no " << MultiDevice::STARTUP_FILE << " in " << options.configDir
                  << "\n";
        return 2;
    }
    // The package root, data folder and camera sources are all set before a backend starts,
    // because the create hook builds the application on top of them.
    Loader::packageRoot = options.configDir;
    if (!options.dataDir.empty()) StoreDatabase::setDataDir(options.dataDir);
    // The camera sources stand for the device's cameras; the sensor turn follows the profile.
    CameraRegistry& cameras = CameraRegistry::instance();
    cameras.setSdkLevel(options.profile.sdkLevel);
    // Source "1" is the front camera and "0" the back one. An empty profile entry leaves that
    // source untouched.
    if (!options.profile.frontCamera.empty()) cameras.setSource("1", options.profile.frontCamera);
    if (!options.profile.backCamera.empty()) cameras.setSource("0", options.profile.backCamera);

    if (!options.headless && DesktopBackend::displayAvailable()) {
        DesktopBackend desktop(options.profile);
        std::string error;
        // A window that fails to open is not fatal: the message is printed, the desktop backend is
        // destroyed at the end of this block, and the headless one takes over.
        if (desktop.open(&error)) {
            desktop.start(appHooks(options));
            return desktop.run(options);
        }
        std::cerr << "veluna: no window (" << error << "); running headless\n";
    }

    HeadlessBackend headless(options.profile, options.networkUp);
    headless.start(appHooks(options));
    // Headless runs need something to drive them: the given script, or else the demo, which gets
    // the output folder.
    if (!options.script.empty()) return headless.runScriptFile(options.script, std::cerr);
    return headless.runDemo(options.outDir, std::cout, std::cerr);
}
