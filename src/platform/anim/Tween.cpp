#include "platform/anim/Tween.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <vector>

#include "platform/core/EventLoop.h"
#include "platform/display/Node.h"

namespace veluna {

namespace {

// These values index the animates, from and end arrays. A new property needs its own case in read
// and write, whose default branch is SCALE_Y.
enum Property { X, Y, ALPHA, SCALE_X, SCALE_Y, PROPERTY_COUNT };

double read(const Node& n, int p) {
    switch (p) {
    case X: return n.x();
    case Y: return n.y();
    case ALPHA: return n.alpha();
    case SCALE_X: return n.scaleX();
    default: return n.scaleY();
    }
}

void write(Node& n, int p, double v) {
    switch (p) {
    case X: n.setX(v); break;
    case Y: n.setY(v); break;
    case ALPHA: n.setAlpha(v); break;
    case SCALE_X: n.setScaleX(v); break;
    default: n.setScaleY(v); break;
    }
}

// Display ticks land on the frame period up to rounding: a tween due at a tick ends at it.
constexpr double TIME_EPSILON_MS = 1e-3;

} // namespace

struct Tween::State {
    std::weak_ptr<Node> node;
    // Used only for comparing, never dereferenced. An address can be reused once its node is gone,
    // so isTweening checks the weak pointer as well.
    const Node* key = nullptr;
    double createdAt = 0.0;
    double durationMs = 0.0;
    double delayMs = 0.0;
    Ease::Function ease = Ease::linear;
    std::function<void()> onComplete;
    std::array<bool, PROPERTY_COUNT> animates{};
    std::array<double, PROPERTY_COUNT> from{};
    std::array<double, PROPERTY_COUNT> end{};
    bool started = false;
    bool active = true;
    Subscription frame;

    void tick(double now);
    void finish();
};

namespace {
// Every running tween, in creation order (the order they are advanced in within a tick).
std::vector<std::shared_ptr<Tween::State>>& running() {
    static std::vector<std::shared_ptr<Tween::State>> list;
    return list;
}
} // namespace

// Erasing the list entry may release the last owner, so the caller must hold a reference to this
// State, and nothing here may touch a member after the erase.
void Tween::State::finish() {
    active = false;
    frame.reset();
    auto& list = running();
    list.erase(
        std::remove_if(list.begin(), list.end(), [this](const auto& s) { return s.get() == this; }),
        list.end());
}

void Tween::State::tick(double now) {
    auto keepAlive = running(); // finish() may drop the last owner of this state
    auto n = node.lock();
    if (!n) {
        finish();
        return;
    }
    double elapsed = now - createdAt - delayMs;
    if (elapsed < -TIME_EPSILON_MS) return;
    if (!started) {
        started = true;
        for (int p = 0; p < PROPERTY_COUNT; ++p)
            if (animates[p]) from[p] = read(*n, p);
        // Take the properties over from the node's other tweens that animate them.
        for (const auto& other : keepAlive) {
            if (other.get() == this || !other->active || other->key != key) continue;
            bool left = false;
            for (int p = 0; p < PROPERTY_COUNT; ++p) {
                if (animates[p]) other->animates[p] = false;
                left = left || other->animates[p];
            }
            if (!left) other->finish();
        }
    }
    bool done = elapsed >= durationMs - TIME_EPSILON_MS;
    double progress = done ? 1.0 : std::max(0.0, elapsed) / durationMs;
    double eased = done ? 1.0 : ease(progress);
    for (int p = 0; p < PROPERTY_COUNT; ++p) {
        if (!animates[p]) continue;
        write(*n, p, done ? end[p] : from[p] + (end[p] - from[p]) * eased);
    }
    if (done) {
        auto callback = std::move(onComplete);
        finish();
        if (callback) callback();
    }
}

// A null node gives an inactive tween that is neither listed nor subscribed; its setters still
// work on the State but nothing runs.
Tween Tween::to(const std::shared_ptr<Node>& node, double seconds) {
    auto state = std::make_shared<State>();
    EventLoop& loop = EventLoop::instance();
    auto& list = running();
    list.erase(
        std::remove_if(list.begin(), list.end(), [](const auto& s) { return s->node.expired(); }),
        list.end());
    state->node = node;
    state->key = node.get();
    state->createdAt = loop.now();
    state->durationMs = std::max(0.0, seconds) * 1000.0;
    state->active = node != nullptr;
    if (state->active) {
        // A strong capture would let the registered callback keep the State alive. The loop is
        // captured so that ticks read the same clock as createdAt.
        std::weak_ptr<State> weak = state;
        EventLoop* loopPtr = &loop;
        state->frame = loop.onFrame([weak, loopPtr] {
            if (auto s = weak.lock()) s->tick(loopPtr->now());
        });
        list.push_back(state);
    }
    return Tween(state);
}

Tween& Tween::x(double value) {
    _state->animates[X] = true;
    _state->end[X] = value;
    return *this;
}
Tween& Tween::y(double value) {
    _state->animates[Y] = true;
    _state->end[Y] = value;
    return *this;
}
Tween& Tween::alpha(double value) {
    _state->animates[ALPHA] = true;
    _state->end[ALPHA] = value;
    return *this;
}
Tween& Tween::scaleX(double value) {
    _state->animates[SCALE_X] = true;
    _state->end[SCALE_X] = value;
    return *this;
}
Tween& Tween::scaleY(double value) {
    _state->animates[SCALE_Y] = true;
    _state->end[SCALE_Y] = value;
    return *this;
}
Tween& Tween::scale(double value) { return scaleX(value).scaleY(value); }

// Stored in milliseconds like the loop's clock; a negative delay counts as none.
Tween& Tween::delay(double seconds) {
    _state->delayMs = std::max(0.0, seconds) * 1000.0;
    return *this;
}

Tween& Tween::ease(Ease::Function function) {
    // tick calls the ease without checking it, so null falls back to linear here.
    _state->ease = function ? function : Ease::linear;
    return *this;
}

Tween& Tween::onComplete(std::function<void()> callback) {
    _state->onComplete = std::move(callback);
    return *this;
}

void Tween::kill() {
    if (_state->active) _state->finish();
}

bool Tween::isActive() const { return _state->active; }

void Tween::killTweensOf(const Node* node) {
    if (!node) return;
    auto list = running();
    for (const auto& s : list)
        if (s->active && s->key == node) s->finish();
}

bool Tween::isTweening(const Node* node) {
    if (!node) return false;
    const auto& list = running();
    return std::any_of(list.begin(), list.end(), [node](const auto& s) {
        return s->active && s->key == node && !s->node.expired();
    });
}

void Tween::tint(Node& node, uint32_t color, double amount) { node.setTint(color, amount); }

} // namespace veluna
