#include "platform/backend/headless/ScriptRunner.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

namespace veluna {

namespace {
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

bool number(const std::string& text, double& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Loop time a command may wait at most, so that a script cannot hang the run.
constexpr double MAX_WAIT_MS = 24 * 3600 * 1000.0;
} // namespace

ScriptRunner::ScriptRunner(EventLoop& loop, Device& device, DeviceScreen& screen)
    : _loop(loop), _device(device), _screen(screen) {}

bool ScriptRunner::fail(std::string message) {
    _error = std::move(message);
    return false;
}

bool ScriptRunner::wait(double ms) {
    if (!(ms >= 0) || ms > MAX_WAIT_MS)
        return fail("wait wants 0 to 86400000 ms");
    _loop.runFor(ms);
    return true;
}

bool ScriptRunner::waitFor(const std::string& node, double ms) {
    if (!(ms >= 0) || ms > MAX_WAIT_MS)
        return fail("wait-for wants 0 to 86400000 ms");
    if (_loop.runUntil([&] { return find(node) != nullptr; }, ms))
        return true;
    return fail("\"" + node + "\" not found within " + std::to_string(static_cast<long>(ms)) +
                " ms");
}

bool ScriptRunner::centreOf(const std::string& node, double& x, double& y) {
    Node* n = find(node);
    if (!n)
        return fail("\"" + node + "\" not found");
    Rect b = n->getBounds(nullptr);
    Rect screen{0, 0, double(_screen.width()), double(_screen.height())};
    Rect shown = b.intersection(screen);
    if (shown.isEmpty())
        return fail("\"" + node + "\" is off the screen");
    x = shown.x + shown.width / 2;
    y = shown.y + shown.height / 2;
    return true;
}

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
    if (!(ms >= 0) || ms > MAX_WAIT_MS)
        return fail("drag wants 0 to 86400000 ms");
    double x, y;
    if (!centreOf(node, x, y))
        return false;
    double frame = 1000.0 / _loop.frameRate();
    int steps = std::max(1, static_cast<int>(ms / frame));
    press(x, y);
    for (int i = 1; i <= steps; ++i) {
        _loop.runFor(frame);
        move(x + dx * i / steps, y + dy * i / steps);
    }
    release(x + dx, y + dy);
    _loop.runFor(frame);
    return true;
}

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
    if (!_device.currentAlert())
        return fail("no alert is shown");
    if (!_device.pressAlertButton(button - 1)) {
        return fail("the alert has no button " + std::to_string(button));
    }
    _loop.runReady();
    return true;
}

bool ScriptRunner::writeFile(const std::string& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
    if (!out.flush())
        return fail("cannot write " + file);
    return true;
}

bool ScriptRunner::screenshot(const std::string& file) {
    std::string error;
    if (!_screen.savePng(file, &error))
        return fail("cannot write " + file + ": " + error);
    return true;
}

bool ScriptRunner::dump(const std::string& file) {
    return writeFile(file, _screen.dump().dump(2) + "\n");
}

bool ScriptRunner::model(const std::string& file) {
    nlohmann::json j = _modelWriter ? _modelWriter() : nlohmann::json::object();
    return writeFile(file, j.dump(2) + "\n");
}

ScriptRunner::Result ScriptRunner::runLine(const std::string& line, int lineNumber) {
    Result r;
    r.line = lineNumber;
    auto w = words(line.substr(0, line.find('#')));
    if (w.empty())
        return r;
    const std::string& cmd = w[0];
    size_t n = w.size();
    auto bad = [&](const std::string& message) {
        r.ok = false;
        r.message = "line " + std::to_string(lineNumber) + ": " + cmd + ": " + message;
        return r;
    };
    auto usage = [&](const char* form) { return bad(std::string("usage: ") + form); };
    auto done = [&](bool ok) {
        if (!ok)
            return bad(_error);
        r.finished = appLeft();
        return r;
    };
    double a = 0, b = 0, c = 0;
    auto point = [&](size_t i) { return n == i + 2 && number(w[i], a) && number(w[i + 1], b); };

    if (cmd == "wait") {
        if (n != 2 || !number(w[1], a))
            return usage("wait MS");
        return done(wait(a));
    }
    if (cmd == "wait-for") {
        if (n < 2 || n > 3 || (n == 3 && !number(w[2], a)))
            return usage("wait-for NODE [MS]");
        return done(waitFor(w[1], n == 3 ? a : DEFAULT_WAIT_FOR_MS));
    }
    if (cmd == "tap" || cmd == "double-tap") {
        bool dbl = cmd == "double-tap";
        if (point(1))
            return done(dbl ? doubleTapAt(a, b) : tapAt(a, b));
        if (n != 2)
            return usage(dbl ? "double-tap NODE|X Y" : "tap NODE|X Y");
        return done(dbl ? doubleTap(w[1]) : tap(w[1]));
    }
    if (cmd == "press" || cmd == "move" || cmd == "release") {
        if (!point(1))
            return bad("usage: " + cmd + " X Y");
        if (cmd == "press")
            press(a, b);
        if (cmd == "move")
            move(a, b);
        if (cmd == "release")
            release(a, b);
        return done(true);
    }
    if (cmd == "drag") {
        if ((n != 4 && n != 5) || !number(w[2], a) || !number(w[3], b) ||
            (n == 5 && !number(w[4], c))) {
            return usage("drag NODE DX DY [MS]");
        }
        return done(drag(w[1], a, b, n == 5 ? c : DEFAULT_DRAG_MS));
    }
    if (cmd == "swipe") {
        if (n != 2 || (w[1] != "left" && w[1] != "right"))
            return usage("swipe left|right");
        return done(swipe(w[1] == "left" ? -1 : 1));
    }
    if (cmd == "key") {
        if (n != 2 || w[1] != "back")
            return usage("key back");
        return done(backKey());
    }
    if (cmd == "deactivate" || cmd == "activate" || cmd == "exit") {
        if (n != 1)
            return bad("takes no arguments");
        if (cmd == "deactivate")
            _device.notifyDeactivate();
        if (cmd == "activate")
            _device.notifyActivate();
        if (cmd == "exit")
            _device.exitApp();
        _loop.runReady();
        return done(true);
    }
    if (cmd == "network") {
        if (n != 2 || (w[1] != "on" && w[1] != "off"))
            return usage("network on|off");
        _device.setNetworkUp(w[1] == "on");
        return done(true);
    }
    if (cmd == "alert-press") {
        if (n != 2 || (w[1] != "1" && w[1] != "2"))
            return usage("alert-press 1|2");
        return done(alertPress(w[1] == "1" ? 1 : 2));
    }
    if (cmd == "screenshot" || cmd == "dump" || cmd == "model") {
        if (n != 2)
            return bad("usage: " + cmd + " FILE");
        if (cmd == "screenshot")
            return done(screenshot(w[1]));
        if (cmd == "dump")
            return done(dump(w[1]));
        return done(model(w[1]));
    }
    if (cmd == "quit") {
        if (n != 1)
            return bad("takes no arguments");
        r.finished = true;
        return r;
    }
    return bad("unknown command");
}

ScriptRunner::Result ScriptRunner::runScript(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    Result last;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        last = runLine(line, number);
        if (!last.ok || last.finished)
            return last;
    }
    last.line = number;
    return last;
}

} // namespace veluna
