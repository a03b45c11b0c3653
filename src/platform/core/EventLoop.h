#pragma once
// The single-threaded loop that runs everything the app does: display ticks (30 per second by
// default), timers, posted work from backend threads, and pollers (HTTP transfers, window events).
//
// Clocks: a real clock (milliseconds of steady time since the loop started) or a virtual clock that
// the loop advances deterministically, jumping from one deadline to the next. While I/O is in
// flight (an IoScope is alive) the virtual clock advances no faster than real time, so timeouts
// keep their meaning and a script's waits see the replies a person would.
//
// Everything here is called on the loop's thread except `post` and `wake`.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/core/Subscription.h"

namespace veluna {

class EventLoop {
public:
    enum class ClockMode { Real, Virtual };

    explicit EventLoop(ClockMode mode = ClockMode::Real, double frameRate = 30.0);
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;
    ~EventLoop();

    // The loop of this process (the most recently constructed one that is still alive). As for
    // every process-wide object of the platform, instance() is the object itself (here one must
    // exist) and instanceIfAny() the same object or nullptr.
    static EventLoop* instanceIfAny();
    static EventLoop& instance();

    ClockMode clockMode() const { return _mode; }
    // Milliseconds since the loop started, on its clock.
    double now() const;

    // One-shot and repeating timers. Destroying the Subscription cancels; `detach()` lets a
    // one-shot timer fire on its own.
    Subscription setTimeout(double ms, std::function<void()> fn);
    Subscription setInterval(double ms, std::function<void()> fn);

    // Display ticks at the frame rate, in subscription order.
    Subscription onFrame(std::function<void()> fn);
    void setFrameRate(double fps);
    double frameRate() const { return _frameRate; }
    uint64_t frameCount() const { return _frameCount; }

    // Called on every loop iteration (before timers), e.g. to drive libcurl's multi handle.
    Subscription addPoller(std::function<void()> fn);

    // Thread-safe: queue work to run on the loop's thread, in order.
    void post(std::function<void()> fn);
    void wake();
    // Keeps `object` alive until this process's loop next runs its posted work: a node whose own
    // event is being handled (a close button's tap) is let go after that dispatch, not inside it.
    // Without a loop it is let go at once.
    static void releaseLater(std::shared_ptr<void> object);

    // Marks I/O in flight for the lifetime of the scope (see the clock note above).
    class IoScope {
    public:
        explicit IoScope(EventLoop& loop);
        IoScope(const IoScope&) = delete;
        IoScope& operator=(const IoScope&) = delete;
        ~IoScope();

    private:
        std::weak_ptr<int> _counter;
    };
    int ioInFlight() const { return *_io; }

    // Runs until quit(). On the virtual clock, time jumps between deadlines (or follows real time
    // while I/O is in flight).
    void run();
    void quit() {
        _quit = true;
        wake();
    }
    bool quitting() const { return _quit; }
    void resetQuit() { _quit = false; }
    // Runs for `ms` of loop time (returns early on quit()).
    void runFor(double ms);
    // Runs until `done()` holds or `maxMs` of loop time have passed; returns done().
    bool runUntil(const std::function<bool()>& done, double maxMs);
    // Runs what is ready now without advancing the clock.
    void runReady();

private:
    struct State;
    bool step(double limit, bool block);
    void drainPosted();
    void callPollers();
    double nextDeadline() const;
    double realNow() const;

    ClockMode _mode;
    double _frameRate;
    uint64_t _frameCount = 0;
    double _virtualNow = 0.0;
    double _nextFrame = 0.0;
    bool _quit = false;
    std::shared_ptr<int> _io;
    std::shared_ptr<State> _state;
    EventLoop* _previous = nullptr;
    std::mutex _postMutex;
    std::condition_variable _postCv;
};

} // namespace veluna
