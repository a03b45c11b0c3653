#pragma once
// Animated property changes of a display node: position (x, y), scale and opacity (alpha), with a
// duration and delay in seconds, an ease and a completion callback.
//
//     Tween::to(menu, 0.25).x(0).ease(Ease::cubicOut).onComplete([&] { ... });
//
// A tween starts running when it is created (the options are read at its first tick) and is
// advanced by the display ticks of the current EventLoop, on that loop's clock: the tween whose
// delay plus duration has passed sets the exact end values at that tick, then calls onComplete
// once. Start values are taken when the delay has passed. The handle may be dropped: the tween
// keeps running until it completes or is killed.
//
// The node is held weakly: a node that no longer exists ends its tweens silently. A tween that
// starts on a property another running tween of the same node animates takes it over (the older
// tween stops animating it and, left with nothing to animate, ends without its onComplete), so a
// slide-out's "hide at the end" never fires after a slide-in has replaced it.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/anim/Ease.h"

namespace veluna {

class Node;

class Tween {
public:
    static Tween to(const std::shared_ptr<Node>& node, double seconds);

    Tween& x(double value);
    Tween& y(double value);
    Tween& alpha(double value);
    Tween& scaleX(double value);
    Tween& scaleY(double value);
    Tween& scale(double value);
    Tween& delay(double seconds);
    Tween& ease(Ease::Function function);
    Tween& onComplete(std::function<void()> callback);

    // Stops the tween where it is, without calling onComplete.
    void kill();
    bool isActive() const;

    // Stops every running tween of the node where it is, without their onComplete.
    static void killTweensOf(const Node* node);
    static void killTweensOf(const std::shared_ptr<Node>& node) { killTweensOf(node.get()); }
    static bool isTweening(const Node* node);

    // A colour tint applied at once (no transition): red, green and blue move toward `color` by
    // `amount` (1 = exactly the colour); alpha is kept.
    static void tint(Node& node, uint32_t color, double amount = 1.0);

    struct State;

private:
    explicit Tween(std::shared_ptr<State> state) : _state(std::move(state)) {}
    std::shared_ptr<State> _state;
};

} // namespace veluna
