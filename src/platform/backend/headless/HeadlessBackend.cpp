#include "platform/backend/headless/HeadlessBackend.h"

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

namespace veluna {

namespace {
// Bounds the script file the run reads (a script is a short list of commands).
constexpr std::uintmax_t MAX_SCRIPT_BYTES = 1 << 20;
// How long the demo waits for each stage of start-up.
constexpr double DEMO_SPLASH_MS = 5000;
constexpr double DEMO_VIEW_MS = 30000;
constexpr double DEMO_SETTLE_MS = 1500;
} // namespace

// The device takes its profile before the screen is built from it, and the runner comes last
// because it refers to the loop, the device and the screen.
HeadlessBackend::HeadlessBackend(const DeviceProfile& profile, bool networkUp)
    : _loop(EventLoop::ClockMode::Virtual), _device(Device::reset(profile)) {
    _device.setNetworkUp(networkUp);
    _device.setExternalMode(Device::ExternalMode::Record);
    _device.setQuitHandler([this] { _loop.quit(); });
    _screen = std::make_unique<DeviceScreen>(_device);
    _runner = std::make_unique<ScriptRunner>(_loop, _device, *_screen);
}

// Takes off the handler that points at this object, then removes the app while the stage still
// exists.
HeadlessBackend::~HeadlessBackend() {
    _device.setQuitHandler(nullptr);
    if (_app) _app->removeFromParent();
    _app.reset();
}

void HeadlessBackend::start(const AppHooks& hooks) {
    if (hooks.modelJson) _runner->setModelWriter(hooks.modelJson);
    if (hooks.create) _app = hooks.create(_screen->stage());
    _loop.runReady();
}

int HeadlessBackend::runScriptFile(const std::string& path, std::ostream& err) {
    std::error_code ec;
    // The size is asked for before reading, so a missing or oversized file is refused without
    // loading it. The limit of 1 << 20 is 1048576 bytes, and a file of exactly that size passes.
    auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        err << "veluna: cannot read script " << path << ": " << ec.message() << "\n";
        return EXIT_SCRIPT_ERROR;
    }
    if (size > MAX_SCRIPT_BYTES) {
        err << "veluna: script " << path << " is larger than " << MAX_SCRIPT_BYTES << " bytes\n";
        return EXIT_SCRIPT_ERROR;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Copying an empty file sets the failure flag on `text`, not on `in`, so an empty script
    // passes this check.
    if (!in) {
        err << "veluna: cannot read script " << path << "\n";
        return EXIT_SCRIPT_ERROR;
    }
    return runScriptText(text.str(), err);
}

int HeadlessBackend::runScriptText(const std::string& text, std::ostream& err) {
    auto result = _runner->runScript(text);
    if (!result.ok) {
        err << "veluna: script " << result.message << "\n";
        return EXIT_SCRIPT_ERROR;
    }
    return EXIT_OK;
}

int HeadlessBackend::runDemo(const std::string& outDir, std::ostream& out, std::ostream& err) {
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (ec) {
        err << "veluna: cannot create " << outDir << ": " << ec.message() << "\n";
        return 1;
    }
    int shot = 0;
    auto save = [&](const std::string& what) {
        std::string file =
            (std::filesystem::path(outDir) / (std::to_string(++shot) + "-" + what + ".png"))
                .string();
        if (_runner->screenshot(file)) out << "veluna: " << file << "\n";
        else err << "veluna: " << _runner->lastError() << "\n";
    };
    if (_runner->waitFor("Splash", DEMO_SPLASH_MS)) save("splash");
    bool viewOrAlert = _loop.runUntil(
        [&] { return _device.currentAlert() || _runner->find("View"); }, DEMO_VIEW_MS);
    if (viewOrAlert) {
        _runner->wait(DEMO_SETTLE_MS);
        save(_device.currentAlert() ? "alert" : "main");
    }
    _runner->dump((std::filesystem::path(outDir) / "tree.json").string());
    return EXIT_OK;
}

} // namespace veluna
