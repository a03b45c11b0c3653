#include "platform/core/EventLoop.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace veluna {

namespace {
thread_local EventLoop* g_current = nullptr;
EventLoop* g_process = nullptr;
// While I/O is in flight or pollers exist, the loop wakes at least this often to poll them.
constexpr double POLL_INTERVAL_MS = 2.0;
} // namespace

struct EventLoop::State {
    struct Timer {
        double deadline;
        double interval; // 0 for one-shot
        std::shared_ptr<std::function<void()>> fn;
    };
    std::map<uint64_t, Timer> timers;
    // Orders timers by deadline, then id, so equal deadlines fire in creation order. Each key
    // repeats the deadline stored in `timers`; the two must change together or cancelTimer()
    // cannot find the key to erase.
    std::set<std::pair<double, uint64_t>> queue;
    std::vector<std::pair<uint64_t, std::shared_ptr<std::function<void()>>>> frames;
    std::vector<std::pair<uint64_t, std::shared_ptr<std::function<void()>>>> pollers;
    std::deque<std::function<void()>> posted; // guarded by EventLoop::_postMutex
    uint64_t nextId = 1;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    void cancelTimer(uint64_t id) {
        auto it = timers.find(id);
        if (it == timers.end()) return;
        queue.erase({it->second.deadline, id});
        timers.erase(it);
    }
};

EventLoop::EventLoop(ClockMode mode, double frameRate)
    : _mode(mode), _frameRate(frameRate > 0 ? frameRate : 30.0), _io(std::make_shared<int>(0)),
      _state(std::make_shared<State>()) {
    _previous = g_process;
    g_process = this;
    g_current = this;
    _nextFrame = 1000.0 / _frameRate;
}

EventLoop::~EventLoop() {
    if (g_process == this) g_process = _previous;
    if (g_current == this) g_current = _previous;
}

EventLoop* EventLoop::instanceIfAny() { return g_current ? g_current : g_process; }

EventLoop& EventLoop::instance() {
    EventLoop* l = instanceIfAny();
    assert(l && "no EventLoop exists");
    return *l;
}

double EventLoop::realNow() const {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now() - _state->start).count();
}

double EventLoop::now() const { return _mode == ClockMode::Real ? realNow() : _virtualNow; }

Subscription EventLoop::setTimeout(double ms, std::function<void()> fn) {
    auto& s = *_state;
    uint64_t id = s.nextId++;
    double deadline = now() + std::max(0.0, ms);
    s.timers[id] = {deadline, 0.0, std::make_shared<std::function<void()>>(std::move(fn))};
    s.queue.insert({deadline, id});
    std::weak_ptr<State> weak = _state;
    return Subscription([weak, id] {
        if (auto st = weak.lock()) st->cancelTimer(id);
    });
}

Subscription EventLoop::setInterval(double ms, std::function<void()> fn) {
    auto& s = *_state;
    uint64_t id = s.nextId++;
    // At least 1 ms, because a stored interval of 0 marks a one-shot timer.
    double interval = std::max(1.0, ms);
    double deadline = now() + interval;
    s.timers[id] = {deadline, interval, std::make_shared<std::function<void()>>(std::move(fn))};
    s.queue.insert({deadline, id});
    std::weak_ptr<State> weak = _state;
    return Subscription([weak, id] {
        if (auto st = weak.lock()) st->cancelTimer(id);
    });
}

Subscription EventLoop::onFrame(std::function<void()> fn) {
    uint64_t id = _state->nextId++;
    _state->frames.emplace_back(id, std::make_shared<std::function<void()>>(std::move(fn)));
    std::weak_ptr<State> weak = _state;
    return Subscription([weak, id] {
        if (auto st = weak.lock()) {
            auto& f = st->frames;
            f.erase(std::remove_if(f.begin(), f.end(), [id](auto& p) { return p.first == id; }),
                    f.end());
        }
    });
}

void EventLoop::setFrameRate(double fps) {
    if (fps <= 0) return;
    _frameRate = fps;
    _nextFrame = now() + 1000.0 / _frameRate;
}

Subscription EventLoop::addPoller(std::function<void()> fn) {
    uint64_t id = _state->nextId++;
    _state->pollers.emplace_back(id, std::make_shared<std::function<void()>>(std::move(fn)));
    std::weak_ptr<State> weak = _state;
    return Subscription([weak, id] {
        if (auto st = weak.lock()) {
            auto& p = st->pollers;
            p.erase(std::remove_if(p.begin(), p.end(), [id](auto& x) { return x.first == id; }),
                    p.end());
        }
    });
}

void EventLoop::post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(_postMutex);
        _state->posted.push_back(std::move(fn));
    }
    _postCv.notify_all();
}

void EventLoop::wake() { _postCv.notify_all(); }

void EventLoop::releaseLater(std::shared_ptr<void> object) {
    if (!object) return;
    if (EventLoop* loop = instanceIfAny()) loop->post([keep = std::move(object)] {});
}

EventLoop::IoScope::IoScope(EventLoop& loop) : _counter(loop._io) { ++*loop._io; }

EventLoop::IoScope::~IoScope() {
    // The weak counter lets a scope outlive its loop.
    if (auto c = _counter.lock()) --*c;
}

void EventLoop::drainPosted() {
    std::deque<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(_postMutex);
        work.swap(_state->posted);
    }
    for (auto& fn : work)
        if (fn) fn();
}

void EventLoop::callPollers() {
    auto snapshot = _state->pollers; // pollers may unsubscribe themselves
    for (auto& [id, fn] : snapshot) (*fn)();
}

double EventLoop::nextDeadline() const {
    // The same tolerance as the frame check in step(), so a clock that stops exactly at this
    // deadline does run the tick.
    double d = _nextFrame - 1e-6;
    if (!_state->queue.empty()) d = std::min(d, _state->queue.begin()->first);
    return d;
}

// One iteration: run posted work and pollers, then everything due up to min(limit, next deadline).
// Returns false when nothing more can happen before `limit`.
bool EventLoop::step(double limit, bool block) {
    auto state = _state;
    drainPosted();
    callPollers();

    double deadline = nextDeadline();
    // The next frame always gives a finite deadline, so the infinite limit from run() never
    // becomes an infinite wait.
    double target = std::min(deadline, limit);
    bool busy = *_io > 0 || !state->pollers.empty();

    if (_mode == ClockMode::Virtual) {
        if (target > _virtualNow) {
            if (*_io > 0) {
                // Follow real time while a reply may still come.
                double before = realNow();
                std::unique_lock<std::mutex> lock(_postMutex);
                double wait = std::min(POLL_INTERVAL_MS, target - _virtualNow);
                _postCv.wait_for(lock, std::chrono::duration<double, std::milli>(wait),
                                 [&] { return !state->posted.empty() || _quit; });
                lock.unlock();
                double elapsed = std::max(0.0, realNow() - before);
                // Capped at the target, so a wait that overslept cannot carry the clock past a
                // deadline. With the target 20 ms ahead, the wait is at most 2 ms; a reply posted
                // after 0.5 ms moves the clock by about 0.5.
                _virtualNow = std::min(target, _virtualNow + elapsed);
            } else {
                // Nothing is in flight, so jump: at time 0 with a timer due at 10, the clock reads
                // 10 at once.
                _virtualNow = target;
            }
        }
    } else if (block) {
        double wait = target - realNow();
        if (busy) wait = std::min(wait, POLL_INTERVAL_MS);
        if (wait > 0) {
            std::unique_lock<std::mutex> lock(_postMutex);
            _postCv.wait_for(lock, std::chrono::duration<double, std::milli>(wait),
                             [&] { return !state->posted.empty() || _quit; });
        }
    }

    // Read once, so the whole pass judges timers and the frame against the same instant.
    double t = now();
    // Timers due now, in deadline order; a timer added while firing waits for the next iteration
    // unless it is already due.
    int guard = 0;
    // The count bounds one pass; on the virtual clock, a zero-delay timer that keeps re-arming
    // itself is due immediately and would otherwise hold the loop here forever.
    while (!state->queue.empty() && state->queue.begin()->first <= t && guard++ < 10000) {
        auto [when, id] = *state->queue.begin();
        state->queue.erase(state->queue.begin());
        auto it = state->timers.find(id);
        if (it == state->timers.end()) continue;
        // Shares ownership of the callback, since its timer entry may be erased before or during
        // the call.
        auto fn = it->second.fn;
        if (it->second.interval > 0) {
            // Missed intervals collapse into one catch-up call. For a 10 ms interval due at 100
            // but reached at 135, the next deadline is 135, which fires again in this pass, and
            // then 145. Reached at 103, it stays on schedule at 110. Requeuing before the call
            // lets the callback cancel its own timer.
            double nextAt = std::max(when + it->second.interval, t);
            it->second.deadline = nextAt;
            state->queue.insert({nextAt, id});
        } else {
            state->timers.erase(it);
        }
        (*fn)();
        if (_quit) return false;
    }
    if (t >= _nextFrame - 1e-6) {
        double period = 1000.0 / _frameRate;
        // Adding to the old deadline rather than to the current time keeps the cadence steady when
        // a tick runs slightly late.
        _nextFrame += period;
        if (_nextFrame <= t) _nextFrame = t + period; // a slow frame drops ticks, never queues them
        ++_frameCount;
        auto frames = state->frames;
        for (auto& [id, fn] : frames) {
            // Skips a callback that an earlier one unsubscribed during this tick; one added now
            // waits for the next tick.
            bool still = std::any_of(state->frames.begin(), state->frames.end(),
                                     [id = id](auto& p) { return p.first == id; });
            if (still) (*fn)();
        }
    }
    return now() < limit;
}

void EventLoop::run() {
    while (!_quit) step(std::numeric_limits<double>::infinity(), true);
}

void EventLoop::runFor(double ms) {
    double limit = now() + ms;
    // The step comes before its limit check, so even 0 ms runs one iteration.
    while (!_quit && step(limit, true)) {}
}

bool EventLoop::runUntil(const std::function<bool()>& done, double maxMs) {
    double limit = now() + maxMs;
    while (!_quit && !done())
        if (!step(limit, true)) break;
    return done();
}

// With the limit at the present, the virtual clock has nowhere to advance, and `false` keeps the
// real clock from waiting.
void EventLoop::runReady() { step(now(), false); }

} // namespace veluna
