#pragma once
// A registration that ends when its Subscription is destroyed (or reset). Listeners, timers and
// pollers all hand one out, so an owner that keeps its subscriptions as members cannot be called
// after it is gone.

#include <functional>
#include <utility>

namespace veluna {

class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : _cancel(std::move(cancel)) {}
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    Subscription(Subscription&& other) noexcept : _cancel(std::exchange(other._cancel, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            _cancel = std::exchange(other._cancel, nullptr);
        }
        return *this;
    }
    ~Subscription() { reset(); }

    // Ends the registration now; safe to call twice.
    void reset() {
        if (auto c = std::exchange(_cancel, nullptr)) c();
    }
    // Keeps the registration alive for as long as its source lives (fire-and-forget).
    void detach() { _cancel = nullptr; }
    bool active() const { return static_cast<bool>(_cancel); }

private:
    std::function<void()> _cancel;
};

} // namespace veluna
