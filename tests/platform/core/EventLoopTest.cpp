#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/core/EventLoop.h"

using namespace veluna;

TEST(EventLoop, VirtualTimersFireInDeadlineOrderAtTheirTimes) {
    EventLoop loop(EventLoop::ClockMode::Virtual);
    std::vector<std::pair<int, double>> fired;
    // Created out of order on purpose, so that firing in order of creation would fail the test.
    auto a = loop.setTimeout(300, [&] { fired.push_back({3, loop.now()}); });
    auto b = loop.setTimeout(100, [&] { fired.push_back({1, loop.now()}); });
    auto c = loop.setTimeout(200, [&] { fired.push_back({2, loop.now()}); });
    auto cancelled = loop.setTimeout(150, [&] { fired.push_back({99, loop.now()}); });
    cancelled.reset();
    loop.runFor(1000);
    ASSERT_EQ(fired.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fired[i].first, i + 1);
        // Inside a callback the clock shows that timer's own deadline, not the end of the run.
        EXPECT_DOUBLE_EQ(fired[i].second, 100.0 * (i + 1));
    }
    // The clock reaches the end of the requested span although the last timer fired at 300 ms.
    EXPECT_DOUBLE_EQ(loop.now(), 1000.0);
}

TEST(EventLoop, FramesTickThirtyTimesPerSecond) {
    EventLoop loop(EventLoop::ClockMode::Virtual);
    int frames = 0;
    auto sub = loop.onFrame([&] { ++frames; });
    loop.runFor(1000);
    EXPECT_EQ(frames, 30);
    sub.reset();
    loop.runFor(1000);
    EXPECT_EQ(frames, 30);
}

TEST(EventLoop, IntervalRepeatsUntilCancelledFromItsOwnCallback) {
    EventLoop loop(EventLoop::ClockMode::Virtual);
    int n = 0;
    // Exists before the interval is set, so the callback can cancel its own timer through the
    // reference.
    Subscription sub;
    sub = loop.setInterval(50, [&] {
        if (++n == 4) sub.reset();
    });
    loop.runFor(1000);
    EXPECT_EQ(n, 4);
}

TEST(EventLoop, PostedWorkFromAnotherThreadRunsOnTheLoop) {
    EventLoop loop(EventLoop::ClockMode::Real);
    std::atomic<bool> ran{false};
    std::thread::id runner;
    std::thread t([&] {
        loop.post([&] {
            runner = std::this_thread::get_id();
            ran = true;
        });
    });
    // The thread has ended before the loop runs, so the work must wait in the queue and survive
    // its poster.
    t.join();
    EXPECT_TRUE(loop.runUntil([&] { return ran.load(); }, 2000));
    EXPECT_EQ(runner, std::this_thread::get_id());
}

TEST(EventLoop, ReleaseLaterKeepsAnObjectUntilTheNextTurn) {
    auto object = std::make_shared<int>(7);
    std::weak_ptr<int> watch = object;
    {
        EventLoop loop(EventLoop::ClockMode::Virtual);
        EventLoop::releaseLater(std::move(object));
        EXPECT_FALSE(watch.expired()); // still alive for the rest of the current dispatch
        loop.runReady();
        EXPECT_TRUE(watch.expired());
    }
    // Without a loop there is no later turn: the object goes at once.
    auto orphan = std::make_shared<int>(8);
    std::weak_ptr<int> orphanWatch = orphan;
    EventLoop::releaseLater(std::move(orphan));
    EXPECT_TRUE(orphanWatch.expired());
}

TEST(EventLoop, VirtualClockFollowsRealTimeWhileIoIsInFlight) {
    EventLoop loop(EventLoop::ClockMode::Virtual);
    std::atomic<bool> replied{false};
    // Held by pointer so that the reply can end the scope early. While it is open, the virtual
    // clock must not jump ahead.
    auto io = std::make_unique<EventLoop::IoScope>(loop);
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        loop.post([&] {
            replied = true;
            io.reset();
        });
    });
    // A 10-second timeout must not fire before a reply that takes 60 ms of real time.
    bool timedOut = false;
    auto timeout = loop.setTimeout(10000, [&] { timedOut = true; });
    // The limit lies beyond the 10-second timeout, so a clock that jumped would fire the timeout
    // first.
    loop.runUntil([&] { return replied.load(); }, 20000);
    worker.join();
    EXPECT_TRUE(replied);
    EXPECT_FALSE(timedOut);
    EXPECT_LT(loop.now(), 5000.0);
}

TEST(EventLoop, RunUntilStopsAtItsLimit) {
    EventLoop loop(EventLoop::ClockMode::Virtual);
    EXPECT_FALSE(loop.runUntil([] { return false; }, 500));
    // When the condition never holds, the clock stops exactly at the limit.
    EXPECT_DOUBLE_EQ(loop.now(), 500.0);
}

TEST(EventLoop, RepeatingTimersFireAtMostOncePerMillisecond) {
    struct Case {
        double ms;
        // Intervals below 1 ms, zero and negative ones included, are raised to 1 ms and give 10
        // calls. An interval of 2.5 ms fires at 2.5, 5, 7.5 and 10, which makes 4.
        int expected; // calls in 10 ms
    } cases[] = {{0, 10}, {-5, 10}, {0.25, 10}, {1, 10}, {2.5, 4}};
    for (const Case& c : cases) {
        EventLoop loop(EventLoop::ClockMode::Virtual);
        int calls = 0;
        auto sub = loop.setInterval(c.ms, [&] { ++calls; });
        loop.runFor(10);
        EXPECT_EQ(calls, c.expected) << "interval " << c.ms;
    }
}

TEST(EventLoop, LateFrameTicksAreDroppedNotCaughtUp) {
    // Only a real clock can fall behind. The loop wakes 2.5 periods late: one tick runs, and the
    // next waits a whole period from now instead of firing at once for each missed one.
    constexpr double PERIOD_MS = 200;
    // The second argument is a rate, so a 200 ms period means 5 frames per second.
    EventLoop loop(EventLoop::ClockMode::Real, 1000.0 / PERIOD_MS);
    int frames = 0;
    auto sub = loop.onFrame([&] { ++frames; });
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(PERIOD_MS * 2.5));
    // After 500 ms the ticks due at 200 and 400 ms have both been missed. The first call runs a
    // single tick, and the two after it must find nothing due.
    loop.runReady();
    loop.runReady();
    loop.runReady();
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(loop.frameCount(), 1u);
}
