#pragma once
// Touch scrolling of a content node inside a viewport of its container: the content follows the
// finger along the enabled axes, keeps its momentum after the release, resists being pulled past
// an end and springs back (ScrollPhysics has the tuning), and a thin rounded scroll indicator
// fades in while it moves. Everything advances on the display ticks of the current EventLoop.
//
// The container takes the touches (a press on it or any of its children starts a drag) and holds
// the indicator on top; the content is clipped to the viewport. The viewport is in the
// container's space, the content extent in the content's own space; at scroll 0 the extent's
// top-left corner lies on the viewport's.
//
// A list item should ignore a tap for which wasDragged() holds: the press moved the content, or
// caught it while it was still moving.

#include <memory>

#include "platform/core/EventDispatcher.h"
#include "platform/core/Subscription.h"
#include "platform/display/Rect.h"
#include "platform/display/Shape.h"
#include "platform/input/InputManager.h"
#include "platform/input/ScrollPhysics.h"

namespace veluna {

class EventLoop;

class TouchScroller : public EventDispatcher {
public:
    static constexpr const char* SCROLL_START = "scrollStart";
    static constexpr const char* SCROLL_UPDATE = "scrollUpdate";
    static constexpr const char* SCROLL_END = "scrollEnd";

    // Indicator along the left or top edge (Start), or the right or bottom edge (End).
    enum class IndicatorSide { Start, End };
    struct Options {
        bool horizontal = false;
        bool vertical = true;
        IndicatorSide indicatorSide = IndicatorSide::End;
        bool clip = true;
    };

    // Indicator tuning.
    static constexpr double INDICATOR_THICKNESS_INCHES = 0.02;
    static constexpr double INDICATOR_MARGIN = 2.0;
    static constexpr double INDICATOR_MIN_LENGTH_INCHES = 0.1;
    static constexpr uint32_t INDICATOR_COLOR = 0x000000;
    static constexpr double INDICATOR_OPACITY = 0.45;
    static constexpr double INDICATOR_FADE_IN_MS = 100.0;
    static constexpr double INDICATOR_FADE_OUT_MS = 300.0;

    TouchScroller(InputManager& input, std::shared_ptr<Node> container,
                  std::shared_ptr<Node> content, Rect viewport, Rect contentExtent,
                  Options options);
    TouchScroller(const TouchScroller&) = delete;
    TouchScroller& operator=(const TouchScroller&) = delete;
    ~TouchScroller() override;

    // Ends scrolling: the indicator and the clip go, touches are no longer followed.
    void detach();

    void setViewport(const Rect& viewport);
    void setContentExtent(const Rect& extent);
    const Rect& viewport() const { return _viewport; }
    const Rect& contentExtent() const { return _extent; }

    // Scroll positions: 0 at the start; maxScrollX/Y at the end; beyond during overscroll.
    double scrollX() const { return _x.position(); }
    double scrollY() const { return _y.position(); }
    double maxScrollX() const { return _x.maxScroll(); }
    double maxScrollY() const { return _y.maxScroll(); }
    // Moves to the given scroll position (clamped to the content) over `seconds` with a cubic
    // ease-out, or at once for 0. Axes that do not scroll are ignored.
    void scrollTo(double x, double y, double seconds = 0.0);

    bool wasDragged() const;
    bool isScrolling() const { return _scrolling; }
    const std::shared_ptr<Shape>& indicator() const { return _indicator; }

private:
    void onDown(Event& e);
    void onSample(const InputManager::Sample& s);
    void tick();
    void sync();
    void updateRanges();
    void drawIndicator();
    double fingerAlong(const Point& stagePoint, bool horizontal) const;

    InputManager& _input;
    EventLoop* _loop;
    std::shared_ptr<Node> _container;
    std::shared_ptr<Node> _content;
    std::shared_ptr<Shape> _clip;
    std::shared_ptr<Shape> _indicator;
    Rect _viewport;
    Rect _extent;
    Options _options;
    ScrollPhysics _x;
    ScrollPhysics _y;
    bool _attached = true;
    bool _scrolling = false;
    int _touchId = -1;
    bool _pressed = false;
    double _lastX = 0.0, _lastY = 0.0;
    double _lastTick = 0.0;
    Subscription _downSub;
    Subscription _sampleSub;
    Subscription _frameSub;
};

} // namespace veluna
