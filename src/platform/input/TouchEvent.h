#pragma once
// A touch announced on the display node under the finger. Coordinates: `stageX`, `stageY` in
// stage (device) pixels; `localX`, `localY` in the target's own space; `localPoint(node)` gives
// the point in any node's space (e.g. the currentTarget's while the event bubbles).
//
// Types (bubbling unless noted):
//   TOUCH_DOWN, TOUCH_MOVE, TOUCH_UP   a finger pressed, moved, lifted over the target
//   TOUCH_OVER, TOUCH_OUT              the finger entered or left the target (the deepest node)
//   TOUCH_ROLL_OVER, TOUCH_ROLL_OUT    not bubbling: sent to each node the finger entered or left,
//                                      so a node is not "left" when the finger moves onto its child
//   TAP                                down and up on the same node within the tap slop
//   DOUBLE_TAP                         the second of two taps in the double-tap window (it follows
//                                      that second tap's TAP)
//   SWIPE                              a quick horizontal stroke; `offsetX` is -1 for a stroke to
//                                      the left, +1 for one to the right; sent to the node the
//                                      stroke started on

#include "platform/core/Event.h"
#include "platform/display/Node.h"
#include "platform/display/Point.h"

namespace veluna {

class TouchEvent : public Event {
public:
    static constexpr const char* TOUCH_DOWN = "touchDown";
    static constexpr const char* TOUCH_MOVE = "touchMove";
    static constexpr const char* TOUCH_UP = "touchUp";
    static constexpr const char* TOUCH_OVER = "touchOver";
    static constexpr const char* TOUCH_OUT = "touchOut";
    static constexpr const char* TOUCH_ROLL_OVER = "touchRollOver";
    static constexpr const char* TOUCH_ROLL_OUT = "touchRollOut";
    static constexpr const char* TAP = "tap";
    static constexpr const char* DOUBLE_TAP = "doubleTap";
    static constexpr const char* SWIPE = "swipe";

    TouchEvent(std::string type, bool bubbles, int touchPointID, Point stage, double timeMs)
        : Event(std::move(type), bubbles), touchPointID(touchPointID), stageX(stage.x),
          stageY(stage.y), timeMs(timeMs) {}

    int touchPointID;
    double stageX;
    double stageY;
    double localX = 0.0;
    double localY = 0.0;
    // Loop milliseconds at which the backend saw the touch.
    double timeMs;
    // SWIPE only: -1 (to the left) or +1 (to the right); 0 otherwise.
    int offsetX = 0;
    int offsetY = 0;

    Point stagePoint() const { return {stageX, stageY}; }
    Point localPoint(const Node& node) const { return node.globalToLocal(stagePoint()); }
    Node* targetNode() const { return dynamic_cast<Node*>(target); }
    Node* currentNode() const { return dynamic_cast<Node*>(currentTarget); }
};

} // namespace veluna
