/*
 * The fixture runs a serial queue on a fake clock, so delays and timer intervals pass only when a
 * test moves the time. A test posts work or starts a timer, advances the clock, then calls `drain`
 * before it looks at what the worker wrote. Where the worker must be busy at a known moment, a
 * promise holds it inside a task. The last two tests build their own queue, to read its thread's
 * name and to watch its destruction.
 */
#include "support/task_queue.h"

#include "testing/fake_clock.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace nuvro::support {
namespace {

using testing::FakeClock;

// Whole seconds of this size are exact in a double, so differences such as 35 compare equal
// without a tolerance.
constexpr double kStart = 1'750'000'000.0;

class SerialQueueTest : public ::testing::Test {
protected:
    // Ticks record the clock time they ran at. Only the worker appends; the test reads after
    // `drain`, which orders the two.
    std::function<void()> recordingTick() {
        return [this] { tickTimes_.push_back(clock_.now() - kStart); };
    }

    // The clock and the tick list are declared before the queue, so they are destroyed after it
    // and outlive its worker.
    FakeClock clock_{kStart};
    std::vector<double> tickTimes_;
    SerialQueue queue_{"test.queue", clock_};
};

TEST_F(SerialQueueTest, runsPostedTasksInPostingOrder) {
    std::vector<int> order;
    for (int i = 0; i < 200; ++i) {
        queue_.post([&order, i] { order.push_back(i); });
    }
    queue_.drain();

    // Stops the test on a wrong size, so the loop below cannot index past the end.
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

TEST_F(SerialQueueTest, postAfterRunsOnceTheClockHasMoved) {
    std::vector<std::string> ran;
    queue_.postAfter(5, [&ran] { ran.push_back("late"); });
    queue_.postAfter(2, [&ran] { ran.push_back("early"); });
    queue_.post([&ran] { ran.push_back("now"); });
    // `drain` returns while both delayed tasks still wait: it covers only work that is due.
    queue_.drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"now"}));

    clock_.advance(2);
    queue_.drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "early"}));

    // The clock is now at 4 s, short of the 5 s that "late" asked for.
    clock_.advance(2);
    queue_.drain();
    EXPECT_EQ(ran.size(), 2u);

    clock_.advance(1);
    queue_.drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "early", "late"}));
}

TEST_F(SerialQueueTest, clockSetBackDoesNotStretchADelay) {
    bool ran = false;
    queue_.postAfter(10, [&ran] { ran = true; });
    // `set` moves the wall time only and leaves the steady time alone. A delay measured on the
    // wall time would now need 3610 s to pass instead of 10.
    clock_.set(kStart - 3600);
    queue_.drain();
    EXPECT_FALSE(ran);
    clock_.advance(10);
    queue_.drain();
    EXPECT_TRUE(ran);
}

TEST_F(SerialQueueTest, postedOrderSurvivesTheClockGoingBack) {
    std::vector<int> order;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    queue_.post([released] { released.wait(); });  // holds the worker while both are posted
    queue_.post([&order] { order.push_back(1); });
    // The second task is posted at a wall time 60 s before the first. Ordering by that time would
    // give 2, 1.
    clock_.set(kStart - 60);
    queue_.post([&order] { order.push_back(2); });
    release.set_value();
    queue_.drain();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(SerialQueueTest, timerTicksAtOnceThenEveryInterval) {
    queue_.startTimer(10, recordingTick());
    queue_.drain();
    EXPECT_EQ(tickTimes_, (std::vector<double>{0}));

    // Draining after each single second also shows that no tick comes early: 30 steps add ticks at
    // 10, 20 and 30 only.
    for (int step = 0; step < 30; ++step) {
        clock_.advance(1);
        queue_.drain();
    }
    EXPECT_EQ(tickTimes_, (std::vector<double>{0, 10, 20, 30}));
}

TEST_F(SerialQueueTest, missedTicksMergeIntoOneAfterAClockJump) {
    queue_.startTimer(10, recordingTick());
    queue_.drain();

    clock_.advance(100);  // ten ticks missed, as after a sleeping machine
    queue_.drain();
    EXPECT_EQ(tickTimes_, (std::vector<double>{0, 100}));

    // The schedule restarts one interval after the late tick.
    clock_.advance(9);
    queue_.drain();
    EXPECT_EQ(tickTimes_.size(), 2u);
    clock_.advance(1);
    queue_.drain();
    EXPECT_EQ(tickTimes_, (std::vector<double>{0, 100, 110}));
}

TEST_F(SerialQueueTest, longTickNeverOverlapsTheNextAndMissedTicksMerge) {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    queue_.startTimer(10, [&] {
        // `fetch_add` returns the count from before this tick entered, so a value above 0 means
        // another tick is still inside.
        if (inside.fetch_add(1) > 0) {
            overlaps.fetch_add(1);
        }
        tickTimes_.push_back(clock_.now() - kStart);
        // The second tick, due at 10, blocks the worker here until the test has moved the clock
        // on.
        if (tickTimes_.size() == 2) {
            entered.set_value();
            released.wait();
        }
        inside.fetch_sub(1);
    });
    queue_.drain();

    clock_.advance(10);
    // Waits until the tick has recorded its time; advancing sooner could make it record more than
    // 10.
    entered.get_future().wait();
    for (int step = 0; step < 25; ++step) {  // ticks at 20 and 30 fall due meanwhile
        clock_.advance(1);
    }
    release.set_value();
    queue_.drain();
    EXPECT_EQ(tickTimes_, (std::vector<double>{0, 10, 35}));

    // The merged tick ran at 35, so the next is due at 45. A fixed grid would have ticked at 40,
    // within these 9 s.
    clock_.advance(9);
    queue_.drain();
    EXPECT_EQ(tickTimes_.size(), 3u);
    clock_.advance(1);
    queue_.drain();
    EXPECT_EQ(tickTimes_, (std::vector<double>{0, 10, 35, 45}));
    EXPECT_EQ(overlaps.load(), 0);
    queue_.stopTimer();  // the tick refers to this test's locals
}

TEST_F(SerialQueueTest, stopTimerEndsTheTicks) {
    queue_.startTimer(10, recordingTick());
    queue_.drain();
    queue_.stopTimer();
    clock_.advance(100);
    queue_.drain();
    EXPECT_EQ(tickTimes_.size(), 1u);
}

TEST_F(SerialQueueTest, tickMayStopItsOwnTimer) {
    int ticks = 0;
    queue_.startTimer(10, [&] {
        if (++ticks == 2) {
            queue_.stopTimer();
        }
    });
    // The drains fall at 0, 10, 20, 30 and 40, and at 50 after the loop, so a timer that was not
    // stopped would reach six ticks.
    for (int step = 0; step < 5; ++step) {
        queue_.drain();
        clock_.advance(10);
    }
    queue_.drain();
    EXPECT_EQ(ticks, 2);
    queue_.stopTimer();
}

TEST_F(SerialQueueTest, startTimerReplacesTheTimer) {
    int first = 0;
    int second = 0;
    queue_.startTimer(10, [&first] { ++first; });
    queue_.drain();
    queue_.startTimer(5, [&second] { ++second; });
    queue_.drain();
    clock_.advance(5);
    queue_.drain();
    clock_.advance(5);
    queue_.drain();
    // The first timer ticked only at 0. The second ticked at once when it started, then at 5 and
    // 10.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 3);
    queue_.stopTimer();
}

TEST(SerialQueue, namesItsWorkerThreadAfterTheLabel) {
    struct Case {
        const char* label;
        const char* threadName;
    };
    // Linux limits a thread name to 15 characters plus the ending null, so the longer label is cut
    // there, while `label` still returns it whole.
    const Case cases[] = {
        {"nuvro.usage", "nuvro.usage"},
        {"a-label-longer-than-fifteen", "a-label-longer-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SerialQueue queue(c.label);
        std::string name;
        // The name is read inside a task because `pthread_self` means the calling thread, which
        // has to be the worker.
        queue.post([&name] {
            char buffer[32] = {};
            ::pthread_getname_np(::pthread_self(), buffer, sizeof buffer);
            name = buffer;
        });
        queue.drain();
        EXPECT_EQ(name, c.threadName);
        EXPECT_EQ(queue.label(), c.label);
    }
}

TEST(SerialQueue, destructorWaitsForTheRunningTaskAndDropsWaitingOnes) {
    FakeClock clock(kStart);
    std::atomic<bool> go{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> delayedRan{false};
    std::promise<void> started;
    // Declared after `go`, so it is joined before the flag it writes is destroyed.
    std::jthread releaser;
    {
        SerialQueue queue("test.queue", clock);
        queue.post([&] {
            started.set_value();
            while (!go) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            finished = true;
        });
        // Nothing advances this clock, so the task can never fall due and could run only if the
        // destructor ran waiting work.
        queue.postAfter(1000, [&] { delayedRan = true; });
        queue.startTimer(10, [] {});
        // Without this wait the destructor could find the first task still queued rather than
        // running.
        started.get_future().wait();
        // Let the running task go a moment after the destructor has begun waiting for it.
        releaser = std::jthread([&go] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            go = true;
        });
    }
    EXPECT_TRUE(finished);
    EXPECT_FALSE(delayedRan);
}

}  // namespace
}  // namespace nuvro::support
