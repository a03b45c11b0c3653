#pragma once
// Takes raw touches from a backend (stage device pixels, loop milliseconds) and announces them as
// TouchEvents on the node under the finger, found with Node::hitTarget (topmost first, honouring
// transforms, visibility, mouseEnabled/mouseChildren and masks); where no node is hit, the stage
// itself is the target. The first finger down (the primary touch) also drives the gestures (tap,
// double tap, swipe; see GestureRecognizer for the thresholds) and dragging.
//
// Order of announcements for one press of the primary touch:
//   down:  TOUCH_OVER, TOUCH_ROLL_OVER..., TOUCH_DOWN
//   move:  (TOUCH_OUT, TOUCH_ROLL_OUT..., TOUCH_OVER, TOUCH_ROLL_OVER... when the node changes),
//          the drag update, TOUCH_MOVE
//   up:    TOUCH_UP, TAP (to the deepest node holding both the press and the lift),
//          DOUBLE_TAP, SWIPE (to the pressed node, only in TouchAndGestures mode)
// Lifting a finger does not announce TOUCH_OUT: leaving a node means moving off it.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/Subscription.h"
#include "platform/display/Rect.h"
#include "platform/display/Stage.h"
#include "platform/input/GestureRecognizer.h"
#include "platform/input/TouchPhase.h"

namespace veluna {

class InputManager {
public:
    enum class InputMode { TouchOnly, TouchAndGestures };
    // One raw touch, as the backend reported it.
    struct Sample {
        TouchPhase phase;
        int id;
        Point point;
        double timeMs;
        bool primary;
    };

    explicit InputManager(std::shared_ptr<Stage> stage,
                          double dpi = GestureThresholds::DEFAULT_DPI);
    InputManager(const InputManager&) = delete;
    InputManager& operator=(const InputManager&) = delete;
    ~InputManager();

    // The input manager of this process (the most recently made one still alive), or nullptr.
    static InputManager* instanceIfAny();

    // Backend entry points. `leave` means the finger left the touch surface while down: the
    // press ends with TOUCH_UP at its last position and no gesture.
    void touchDown(int id, double x, double y, double timeMs);
    void touchMove(int id, double x, double y, double timeMs);
    void touchUp(int id, double x, double y, double timeMs);
    void touchLeave(int id, double timeMs);

    // Swipes are announced only in TouchAndGestures mode (the default is TouchOnly).
    void setInputMode(InputMode mode) { _mode = mode; }
    InputMode inputMode() const { return _mode; }

    // Makes `node` follow the primary finger: its position keeps the offset it had to the finger
    // when the drag started and stays inside `bounds` (in its parent's space; a rectangle of zero
    // width or height pins that axis). Dragging lasts until stopDrag (or the node is gone).
    void startDrag(const std::shared_ptr<Node>& node, std::optional<Rect> bounds = std::nullopt);
    void stopDrag();
    Node* dragTarget() const;

    // Called with every raw sample before its events are announced; observers (the scroll
    // controller) see every finger whatever node is under it.
    Subscription onSample(std::function<void(const Sample&)> listener);

    const GestureThresholds& thresholds() const { return _thresholds; }
    double dpi() const { return _dpi; }
    const std::shared_ptr<Stage>& stage() const { return _stage; }
    bool isTouching() const { return _primary.has_value(); }
    // Last known position of the primary finger (stage pixels).
    Point touchPoint() const { return _lastPoint; }
    // Whether the primary finger strayed beyond the tap slop in the current (or last) press.
    bool movedBeyondSlop() const { return _recognizer.movedBeyondSlop(); }

private:
    struct Finger {
        std::weak_ptr<Node> downTarget;
        std::vector<std::weak_ptr<Node>> over; // from the hit node up to the stage
        Point point;
    };
    std::shared_ptr<Node> targetAt(const Point& p);
    void announce(Node& node, const char* type, bool bubbles, int id, const Point& p, double t,
                  int offsetX = 0);
    void updateOver(Finger& finger, const std::shared_ptr<Node>& hit, int id, const Point& p,
                    double t);
    void updateDrag(const Point& p);
    void notify(const Sample& s);
    // How a touch ends: lifted (taps and swipes are recognised) or left (lost, replaced,
    // cancelled).
    enum class TouchEnd { Lifted, Left };
    // `p` by value: it may be the finger's own point, which finishing erases.
    void finish(int id, Point p, double t, TouchEnd end);

    std::shared_ptr<Stage> _stage;
    double _dpi;
    GestureThresholds _thresholds;
    GestureRecognizer _recognizer;
    InputMode _mode = InputMode::TouchOnly;
    std::map<int, Finger> _fingers;
    std::optional<int> _primary;
    Point _lastPoint;
    std::weak_ptr<Node> _drag;
    std::optional<Rect> _dragBounds;
    Point _dragOffset;
    struct Observer {
        uint64_t id;
        std::shared_ptr<std::function<void(const Sample&)>> fn;
    };
    std::shared_ptr<std::vector<Observer>> _observers;
    uint64_t _nextObserver = 1;
};

} // namespace veluna
