#include "platform/backend/headless/ScriptRunner.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <span>
#include <sstream>
#include <vector>

namespace veluna {

namespace {
// Splits at white space and knows no quoting, so a node or file name with a space in it cannot be
// written in a script.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// The number must use up the whole text: "12" and "-3.5" pass, "12px" does not. In the last case
// `out` has already been set to 12, so callers must not use it after a false.
bool number(const std::string& text, double& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// A distance in screen pixels, or with a "%" after it a share of `full` (the screen's width or
// height), so that one script moves as far over the content on every screen size.
bool distance(const std::string& text, double full, double& out) {
    if (text.empty() || text.back() != '%') return number(text, out);
    if (!number(text.substr(0, text.size() - 1), out)) return false;
    // With a `full` of 1080, "50%" becomes 540 and "-25%" becomes -270.
    out *= full / 100.0;
    return true;
}

// Renames a finished `part` to `file`; on failure the part is removed.
bool moveInto(const std::string& part, const std::string& file) {
    if (std::rename(part.c_str(), file.c_str()) == 0) return true;
    std::remove(part.c_str());
    return false;
}

// Loop time a command may wait at most, so that a script cannot hang the run.
constexpr double MAX_WAIT_MS = 24 * 3600 * 1000.0;
} // namespace

ScriptRunner::ScriptRunner(EventLoop& loop, Device& device, DeviceScreen& screen)
    : _loop(loop), _device(device), _screen(screen) {}

// Returns false so that callers can store the message and leave in one statement.
bool ScriptRunner::fail(std::string message) {
    _error = std::move(message);
    return false;
}

bool ScriptRunner::wait(double ms) {
    // Written as a negated comparison so that NaN, which number() can yield, is refused too; `ms <
    // 0` would let it through.
    if (!(ms >= 0) || ms > MAX_WAIT_MS) return fail("wait wants 0 to 86400000 ms");
    _loop.runFor(ms);
    return true;
}

bool ScriptRunner::waitFor(const std::string& node, double ms) {
    if (!(ms >= 0) || ms > MAX_WAIT_MS) return fail("wait-for wants 0 to 86400000 ms");
    // The node is looked up afresh at each check, so it may be created while the wait is running.
    if (_loop.runUntil([&] { return find(node) != nullptr; }, ms)) return true;
    return fail("\"" + node + "\" not found within " + std::to_string(static_cast<long>(ms)) +
                " ms");
}

// Aims at the middle of the part that is on the screen, not of the whole node. A node 200 wide at
// x = -100 shows only 0 to 100, so the touch lands at x = 50 and not on the edge at 0. `x` and `y`
// are set on success alone, which is why the callers test the result before using them.
bool ScriptRunner::centreOf(const std::string& node, double& x, double& y) {
    Node* n = find(node);
    if (!n) return fail("\"" + node + "\" not found");
    Rect b = n->getBounds(nullptr);
    Rect screen{0, 0, double(_screen.width()), double(_screen.height())};
    Rect shown = b.intersection(screen);
    if (shown.isEmpty()) return fail("\"" + node + "\" is off the screen");
    x = shown.x + shown.width / 2;
    y = shown.y + shown.height / 2;
    return true;
}

// This method and the two below send a single touch and let the loop run what it made ready. They
// do not wait, so a gesture has to add its own time between them.
void ScriptRunner::press(double x, double y) {
    _screen.touch(TouchPhase::Down, x, y);
    _loop.runReady();
}

void ScriptRunner::move(double x, double y) {
    _screen.touch(TouchPhase::Move, x, y);
    _loop.runReady();
}

void ScriptRunner::release(double x, double y) {
    _screen.touch(TouchPhase::Up, x, y);
    _loop.runReady();
}

// Holds the touch for TAP_HOLD_MS of loop time, then lets one frame pass (1000 / 25 = 40 ms at 25
// frames a second) for the app to respond. It reports success even where no node lies under the
// point.
bool ScriptRunner::tapAt(double x, double y) {
    press(x, y);
    _loop.runFor(TAP_HOLD_MS);
    release(x, y);
    _loop.runFor(1000.0 / _loop.frameRate());
    return true;
}

bool ScriptRunner::tap(const std::string& node) {
    double x, y;
    return centreOf(node, x, y) && tapAt(x, y);
}

// The first tap is spelled out instead of calling tapAt(), whose extra frame at the end would
// lengthen the gap between the two taps.
bool ScriptRunner::doubleTapAt(double x, double y) {
    press(x, y);
    _loop.runFor(TAP_HOLD_MS);
    release(x, y);
    _loop.runFor(DOUBLE_TAP_GAP_MS);
    return tapAt(x, y);
}

bool ScriptRunner::doubleTap(const std::string& node) {
    double x, y;
    return centreOf(node, x, y) && doubleTapAt(x, y);
}

bool ScriptRunner::drag(const std::string& node, double dx, double dy, double ms) {
    if (!(ms >= 0) || ms > MAX_WAIT_MS) return fail("drag wants 0 to 86400000 ms");
    // The start is measured once, before the press, so a node that follows the finger does not
    // shift the path.
    double x, y;
    if (!centreOf(node, x, y)) return false;
    double frame = 1000.0 / _loop.frameRate();
    // One move per frame, rounded down: 500 ms at 25 frames a second is 12 steps of 40 ms. A time
    // shorter than a frame still gives one step, which also keeps the division below away from
    // zero.
    int steps = std::max(1, static_cast<int>(ms / frame));
    press(x, y);
    for (int i = 1; i <= steps; ++i) {
        _loop.runFor(frame);
        // Worked out from the start each time instead of adding up small steps, so rounding does
        // not build up and the last move lands on the point where the finger is released.
        move(x + dx * i / steps, y + dy * i / steps);
    }
    release(x + dx, y + dy);
    _loop.runFor(frame);
    return true;
}

// A negative direction moves the finger left, any other right, along the middle of the screen's
// height and over half its width: on a screen 800 wide, left goes from 600 to 200.
bool ScriptRunner::swipe(int direction) {
    double w = _screen.width(), y = _screen.height() / 2.0;
    double from = direction < 0 ? w * 0.75 : w * 0.25;
    double to = direction < 0 ? w * 0.25 : w * 0.75;
    double frame = 1000.0 / _loop.frameRate();
    int steps = std::max(1, static_cast<int>(SWIPE_MS / frame));
    press(from, y);
    for (int i = 1; i <= steps; ++i) {
        _loop.runFor(frame);
        move(from + (to - from) * i / steps, y);
    }
    release(to, y);
    _loop.runFor(frame);
    return true;
}

bool ScriptRunner::backKey() {
    _device.pressBackKey();
    _loop.runReady();
    return true;
}

bool ScriptRunner::alertPress(int button) {
    if (!_device.currentAlert()) return fail("no alert is shown");
    if (!_device.pressAlertButton(button - 1))
        return fail("the alert has no button " + std::to_string(button));
    _loop.runReady();
    return true;
}

// Files a script writes appear whole: written beside their place, then renamed into it, so that
// whoever watches for one (a test waiting on a run) never reads it half written.
bool ScriptRunner::writeFile(const std::string& file, const std::string& text) {
    const std::string part = file + ".part";
    {
        // The inner block closes the stream before the file is renamed. Flushing inside it brings
        // out write errors while the part can still be removed.
        std::ofstream out(part, std::ios::binary);
        out << text;
        if (!out.flush()) {
            std::remove(part.c_str());
            return fail("cannot write " + file);
        }
    }
    return moveInto(part, file) || fail("cannot write " + file);
}

bool ScriptRunner::screenshot(const std::string& file) {
    const std::string part = file + ".part";
    if (auto saved = _screen.savePng(part); !saved) {
        // A failed save may have left part of a file behind.
        std::remove(part.c_str());
        return fail("cannot write " + file + ": " + saved.error());
    }
    return moveInto(part, file) || fail("cannot write " + file);
}

bool ScriptRunner::dump(const std::string& file) {
    // Text the screens hold is written with invalid bytes replaced, never refused.
    return writeFile(
        file, _screen.dump().dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

bool ScriptRunner::model(const std::string& file) {
    nlohmann::json j = _modelWriter ? _modelWriter() : nlohmann::json::object();
    return writeFile(file, j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

// One script command: its name, the arguments of its usage form ("" when it takes none), how many
// words may follow the name, and what it does with them.
struct ScriptRunner::Command {
    enum class Outcome {
        Done,     // ran; the script goes on unless the app has left
        Usage,    // the arguments do not fit the usage form
        Failed,   // ran and failed; lastError() says why
        Finished, // ends the script
    };
    using Args = std::vector<std::string>; // the words after the name

    const char* name;
    const char* arguments;
    // Both limits are inclusive. runLine() checks them before calling `run`, so a command may read
    // its first `minArgs` words without testing the size.
    size_t minArgs, maxArgs;
    // A plain function pointer, so the lambdas in the table cannot capture anything; all they need
    // comes in through the runner and the arguments.
    Outcome (*run)(ScriptRunner& runner, const Args& args);
};

std::span<const ScriptRunner::Command> ScriptRunner::commands() {
    using Outcome = Command::Outcome;
    using Args = Command::Args;
    static constexpr auto result = [](bool ok) { return ok ? Outcome::Done : Outcome::Failed; };
    enum class Taps { Single, Double };
    // A tap at X Y when both arguments are numbers, else at the node named by the only argument.
    static constexpr auto tapCommand = [](ScriptRunner& r, const Args& w, Taps taps) {
        const bool twice = taps == Taps::Double;
        double x = 0, y = 0;
        // The number of words decides: "tap 120 300" is a point, "tap menu/ok" a node. A single
        // word is taken as a node's name even when it is a number.
        if (w.size() == 2) {
            if (!number(w[0], x) || !number(w[1], y)) return Outcome::Usage;
            return result(twice ? r.doubleTapAt(x, y) : r.tapAt(x, y));
        }
        return result(twice ? r.doubleTap(w[0]) : r.tap(w[0]));
    };
    using Touch = void (ScriptRunner::*)(double, double);
    static constexpr auto touchCommand = [](ScriptRunner& r, const Args& w, Touch touch) {
        double x = 0, y = 0;
        if (!number(w[0], x) || !number(w[1], y)) return Outcome::Usage;
        (r.*touch)(x, y);
        return Outcome::Done;
    };
    using Lifecycle = void (Device::*)();
    static constexpr auto lifecycleCommand = [](ScriptRunner& r, Lifecycle notify) {
        (r._device.*notify)();
        // Lets the app handle the notification before the next line. For "exit" the script then
        // ends because runLine() asks appLeft() after each command that succeeds.
        r._loop.runReady();
        return Outcome::Done;
    };

    // Static, so the span handed out stays valid after the call. Both runLine() and usage() read
    // this table, so a new entry is at once runnable and listed.
    static const Command table[] = {
        {"wait", "MS", 1, 1,
         [](ScriptRunner& r, const Args& w) {
             double ms = 0;
             return number(w[0], ms) ? result(r.wait(ms)) : Outcome::Usage;
         }},
        {"wait-for", "NODE [MS]", 1, 2,
         [](ScriptRunner& r, const Args& w) {
             // The default stands when the script gives no time.
             double ms = DEFAULT_WAIT_FOR_MS;
             if (w.size() == 2 && !number(w[1], ms)) return Outcome::Usage;
             return result(r.waitFor(w[0], ms));
         }},
        {"tap", "NODE|X Y", 1, 2,
         [](ScriptRunner& r, const Args& w) { return tapCommand(r, w, Taps::Single); }},
        {"double-tap", "NODE|X Y", 1, 2,
         [](ScriptRunner& r, const Args& w) { return tapCommand(r, w, Taps::Double); }},
        {"press", "X Y", 2, 2,
         [](ScriptRunner& r, const Args& w) { return touchCommand(r, w, &ScriptRunner::press); }},
        {"move", "X Y", 2, 2,
         [](ScriptRunner& r, const Args& w) { return touchCommand(r, w, &ScriptRunner::move); }},
        {"release", "X Y", 2, 2,
         [](ScriptRunner& r, const Args& w) { return touchCommand(r, w, &ScriptRunner::release); }},
        {"drag", "NODE DX DY [MS]", 3, 4,
         [](ScriptRunner& r, const Args& w) {
             double dx = 0, dy = 0, ms = DEFAULT_DRAG_MS;
             // Shares are taken of the width for DX and of the height for DY: "drag list 0 -50%"
             // on a screen 800 high moves the finger up by 400.
             if (!distance(w[1], r._screen.width(), dx) ||
                 !distance(w[2], r._screen.height(), dy) || (w.size() == 4 && !number(w[3], ms)))
                 return Outcome::Usage;
             return result(r.drag(w[0], dx, dy, ms));
         }},
        {"swipe", "left|right", 1, 1,
         [](ScriptRunner& r, const Args& w) {
             if (w[0] != "left" && w[0] != "right") return Outcome::Usage;
             return result(r.swipe(w[0] == "left" ? -1 : 1));
         }},
        {"key", "back", 1, 1,
         [](ScriptRunner& r, const Args& w) {
             return w[0] == "back" ? result(r.backKey()) : Outcome::Usage;
         }},
        {"deactivate", "", 0, 0,
         [](ScriptRunner& r, const Args&) {
             return lifecycleCommand(r, &Device::notifyDeactivate);
         }},
        {"activate", "", 0, 0,
         [](ScriptRunner& r, const Args&) { return lifecycleCommand(r, &Device::notifyActivate); }},
        {"exit", "", 0, 0,
         [](ScriptRunner& r, const Args&) { return lifecycleCommand(r, &Device::exitApp); }},
        {"network", "on|off", 1, 1,
         [](ScriptRunner& r, const Args& w) {
             if (w[0] != "on" && w[0] != "off") return Outcome::Usage;
             r._device.setNetworkUp(w[0] == "on");
             return Outcome::Done;
         }},
        {"alert-press", "1|2", 1, 1,
         [](ScriptRunner& r, const Args& w) {
             if (w[0] != "1" && w[0] != "2") return Outcome::Usage;
             return result(r.alertPress(w[0] == "1" ? 1 : 2));
         }},
        {"screenshot", "FILE", 1, 1,
         [](ScriptRunner& r, const Args& w) { return result(r.screenshot(w[0])); }},
        {"dump", "FILE", 1, 1, [](ScriptRunner& r, const Args& w) { return result(r.dump(w[0])); }},
        {"model", "FILE", 1, 1,
         [](ScriptRunner& r, const Args& w) { return result(r.model(w[0])); }},
        {"quit", "", 0, 0, [](ScriptRunner&, const Args&) { return Outcome::Finished; }},
    };
    return table;
}

// One line per command in table order; the space is added only when arguments follow, giving "wait
// MS" but plain "quit".
std::string ScriptRunner::usage() {
    std::string text;
    for (const Command& c : commands())
        text += std::string(c.name) + (*c.arguments ? " " : "") + c.arguments + "\n";
    return text;
}

ScriptRunner::Result ScriptRunner::runLine(const std::string& line, int lineNumber) {
    Result r;
    r.line = lineNumber;
    // A "#" starts a comment anywhere in the line, so it cannot be part of a name. Without one,
    // find() gives npos and substr() keeps the whole line.
    auto w = words(line.substr(0, line.find('#')));
    // An empty line or a pure comment returns the untouched result, and the script goes on.
    if (w.empty()) return r;
    const std::string name = w[0];
    auto bad = [&](const std::string& message) {
        r.ok = false;
        r.message = "line " + std::to_string(lineNumber) + ": " + name + ": " + message;
        return r;
    };
    const Command* command = nullptr;
    for (const Command& c : commands())
        if (name == c.name) command = &c;
    if (!command) return bad("unknown command");

    w.erase(w.begin());
    // Starts as Usage, so a wrong number of words gets the same message as arguments that do not
    // fit, and the command is not run.
    Command::Outcome outcome = Command::Outcome::Usage;
    if (w.size() >= command->minArgs && w.size() <= command->maxArgs)
        outcome = command->run(*this, w);
    switch (outcome) {
    case Command::Outcome::Usage:
        if (!*command->arguments) return bad("takes no arguments");
        return bad("usage: " + name + " " + command->arguments);
    case Command::Outcome::Failed: return bad(_error);
    case Command::Outcome::Finished: r.finished = true; return r;
    case Command::Outcome::Done: break;
    }
    // Asked after any command that succeeded, because a tap or the back key can make the app leave
    // just as "exit" does.
    r.finished = appLeft();
    return r;
}

ScriptRunner::Result ScriptRunner::runScript(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    Result last;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        last = runLine(line, number);
        // A failing or finishing line is returned as it is, with its own line number, and the
        // lines after it are not run.
        if (!last.ok || last.finished) return last;
    }
    // When the text runs out, the result carries the number of lines read, which is 0 for an empty
    // script.
    last.line = number;
    return last;
}

} // namespace veluna
