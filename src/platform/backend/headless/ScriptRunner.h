#pragma once
// Drives a running app the way a person would, one command at a time, on the loop's clock. The
// same commands serve automation scripts (one command a line, "#" starts a comment) and C++ flow
// tests; usage() lists them, one usage form a line ("wait MS", "tap NODE|X Y", "quit", ...).
// NODE is a path ("MultiDevice/Splash/bg"), or a bare name or class name meaning the first node
// shown on screen that has it. A failing command stops a script with a message naming its line.

#include <functional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/backend/DeviceScreen.h"
#include "platform/core/EventLoop.h"
#include "platform/device/Device.h"

namespace veluna {

class ScriptRunner {
public:
    static constexpr double DEFAULT_WAIT_FOR_MS = 10000;
    static constexpr double TAP_HOLD_MS = 60;
    static constexpr double DOUBLE_TAP_GAP_MS = 120;
    static constexpr double DEFAULT_DRAG_MS = 300;
    static constexpr double SWIPE_MS = 150;

    using ModelWriter = std::function<nlohmann::json()>;

    ScriptRunner(EventLoop& loop, Device& device, DeviceScreen& screen);
    // The model's JSON for `model FILE`; without one the file holds {}.
    void setModelWriter(ModelWriter writer) { _modelWriter = std::move(writer); }

    struct Result {
        bool ok = true;
        // The run ended by `quit`, `exit` or the app leaving (no further commands run).
        bool finished = false;
        int line = 0;
        std::string message;
    };
    Result runScript(const std::string& text);
    // Runs one command line; a line that is empty once its "#" comment is cut does nothing.
    Result runLine(const std::string& line, int lineNumber = 0);

    // The commands, for C++. Each returns false with lastError() set when it fails.
    bool wait(double ms);
    bool waitFor(const std::string& node, double ms = DEFAULT_WAIT_FOR_MS);
    bool tap(const std::string& node);
    bool tapAt(double x, double y);
    bool doubleTap(const std::string& node);
    bool doubleTapAt(double x, double y);
    void press(double x, double y);
    void move(double x, double y);
    void release(double x, double y);
    bool drag(const std::string& node, double dx, double dy, double ms = DEFAULT_DRAG_MS);
    bool swipe(int direction); // -1 left, +1 right
    bool backKey();
    bool alertPress(int button); // 1 or 2
    bool screenshot(const std::string& file);
    bool dump(const std::string& file);
    bool model(const std::string& file);
    nlohmann::json dumpJson() const { return _screen.dump(); }

    Node* find(const std::string& node) { return _screen.find(node); }
    const std::string& lastError() const { return _error; }
    bool appLeft() const { return _loop.quitting(); }

    // Every script command with its arguments, one a line.
    static std::string usage();

private:
    struct Command;
    // The script commands: name, usage form, argument count and what each does.
    static std::span<const Command> commands();

    bool fail(std::string message);
    bool centreOf(const std::string& node, double& x, double& y);
    bool writeFile(const std::string& file, const std::string& text);

    EventLoop& _loop;
    Device& _device;
    DeviceScreen& _screen;
    ModelWriter _modelWriter;
    std::string _error;
};

} // namespace veluna
