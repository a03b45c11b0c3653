#pragma once
// Classifies one finger's press from plain samples (position in stage pixels, time in loop ms):
// a tap, a horizontal swipe, or neither, and whether a tap completes a double tap. It knows
// nothing of nodes; the caller passes an opaque key for the tapped node, so that two taps count
// as a double tap only on the same node.

#include "platform/display/Point.h"

namespace veluna {

// Thresholds, given in physical size so that they feel the same on every screen density.
struct GestureThresholds {
    // Farthest a finger may stray from where it went down and still tap.
    static constexpr double TAP_SLOP_INCHES = 0.08;
    // Longest time from the first tap's lift to the second tap's press of a double tap.
    static constexpr double DOUBLE_TAP_MS = 300.0;
    // Farthest the second tap of a double tap may land from the first.
    static constexpr double DOUBLE_TAP_SLOP_INCHES = 0.3;
    // Shortest horizontal travel of a swipe, and the longest time its press may take.
    static constexpr double SWIPE_MIN_INCHES = 0.3;
    static constexpr double SWIPE_MAX_MS = 500.0;
    // A swipe's vertical travel may be at most this fraction of its horizontal travel.
    static constexpr double SWIPE_MAX_SLOPE = 0.5;

    // Defaults are those of a 160 DPI screen.
    static constexpr double DEFAULT_DPI = 160.0;
    double tapSlop = TAP_SLOP_INCHES * DEFAULT_DPI;
    double doubleTapMs = DOUBLE_TAP_MS;
    double doubleTapSlop = DOUBLE_TAP_SLOP_INCHES * DEFAULT_DPI;
    double swipeMinDistance = SWIPE_MIN_INCHES * DEFAULT_DPI;
    double swipeMaxMs = SWIPE_MAX_MS;
    double swipeMaxSlope = SWIPE_MAX_SLOPE;

    static GestureThresholds forDpi(double dpi);
};

class GestureRecognizer {
public:
    struct Result {
        bool tap = false;
        bool doubleTap = false;
        // -1 swipe to the left, +1 to the right, 0 none.
        int swipe = 0;
    };

    explicit GestureRecognizer(GestureThresholds thresholds = {}) : _t(thresholds) {}

    void down(const Point& p, double timeMs);
    void move(const Point& p, double timeMs);
    // `tapKey` identifies the node the tap lands on (nullptr: no node, never a tap).
    Result up(const Point& p, double timeMs, const void* tapKey);
    // Ends the press without a gesture (the finger left the surface).
    void cancel();

    bool pressed() const { return _pressed; }
    // Whether the finger has strayed beyond the tap slop during the current (or last) press.
    bool movedBeyondSlop() const { return _moved; }
    const GestureThresholds& thresholds() const { return _t; }

private:
    GestureThresholds _t;
    bool _pressed = false;
    bool _moved = false;
    Point _downPoint;
    double _downTime = 0.0;
    // The last tap that may still begin a double tap.
    bool _pendingTap = false;
    const void* _tapKey = nullptr;
    Point _tapPoint;
    double _tapTime = 0.0;
    bool _secondPressInWindow = false;
};

} // namespace veluna
