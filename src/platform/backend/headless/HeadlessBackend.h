#pragma once
// Runs the app offscreen on the loop's virtual clock: nothing is drawn until a screenshot is asked
// for. It is the harness of automation scripts, of the built-in demo and of C++ flow tests.

#include <memory>
#include <string>

#include "platform/backend/AppHooks.h"
#include "platform/backend/DeviceScreen.h"
#include "platform/backend/headless/ScriptRunner.h"
#include "platform/core/EventLoop.h"
#include "platform/device/Device.h"

namespace veluna {

class HeadlessBackend {
public:
    // Exit codes of a headless run.
    static constexpr int EXIT_OK = 0;
    static constexpr int EXIT_SCRIPT_ERROR = 2;

    explicit HeadlessBackend(const DeviceProfile& profile, bool networkUp = true);
    ~HeadlessBackend();
    HeadlessBackend(const HeadlessBackend&) = delete;
    HeadlessBackend& operator=(const HeadlessBackend&) = delete;

    // Creates the app (its start-up runs from here on the loop).
    void start(const AppHooks& hooks);

    EventLoop& loop() { return _loop; }
    Device& device() { return _device; }
    DeviceScreen& screen() { return *_screen; }
    ScriptRunner& runner() { return *_runner; }
    const std::shared_ptr<Node>& app() const { return _app; }

    // Runs a script file; errors go to `err` naming the line. Returns the exit code.
    int runScriptFile(const std::string& path, std::ostream& err);
    int runScriptText(const std::string& text, std::ostream& err);
    // Waits for start-up and screenshots each screen it reaches into `outDir`.
    int runDemo(const std::string& outDir, std::ostream& out, std::ostream& err);

private:
    EventLoop _loop;
    Device& _device;
    std::unique_ptr<DeviceScreen> _screen;
    std::unique_ptr<ScriptRunner> _runner;
    std::shared_ptr<Node> _app;
};

} // namespace veluna
