#pragma once

#include "support/clock.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nuvro::support {

/// A serial queue: one worker thread runs the posted tasks one at a time, in order of due time
/// (posting order among tasks due at the same time), and an optional repeating timer.
///
/// Timer: the first tick is due at once, then one every `interval` seconds after the previous
/// due time. A tick that is late (the worker was busy, or the machine slept) runs once, and every
/// other tick missed meanwhile is merged into it; the next one is due one interval after it ran.
/// (A tick that starts less than an interval after its due time missed nothing: the next keeps
/// to the schedule. One that starts a whole interval or more late moves the schedule, so missed
/// ticks never run back to back.) A tick and a task due at the same time: the tick runs first.
/// Timer ticks never overlap with each other or with posted tasks. Delays and intervals are
/// measured on the clock's steady time, so setting the wall clock changes nothing.
///
/// Thread safety: `post`, `postAfter`, `startTimer` and `stopTimer` may be called from any
/// thread, the worker included. The destructor stops the worker and joins it; tasks still
/// waiting are dropped. Must not be destroyed from its own worker.
class SerialQueue {
public:
    /// `label` names the worker thread (cut to the 15 characters a Linux thread name allows).
    explicit SerialQueue(std::string label, Clock& clock = systemClock());
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(std::function<void()> task);
    /// Runs `task` once `delay` seconds of the queue's clock have passed.
    void postAfter(double delay, std::function<void()> task);

    /// Starts (or replaces) the repeating timer. `interval` is in seconds and must be positive
    /// (a call with any other interval is ignored).
    void startTimer(double interval, std::function<void()> tick);
    void stopTimer();

    /// Blocks until every task posted before this call has run (tests and shutdown use it).
    /// Must not be called from the worker itself.
    void drain();

    const std::string& label() const { return label_; }

private:
    struct Task {
        double due;  // steady time it may run from; for `post`, the time it was posted
        unsigned long long seq;
        std::function<void()> fn;
    };

    void run();
    Task* nextTimedTask(double now);  // earliest runnable timed task, or nullptr; needs mutex_

    std::string label_;
    Clock& clock_;
    std::mutex mutex_;
    std::condition_variable wake_;
    // Guarded by mutex_. Posted tasks keep their own first-in first-out line.
    std::deque<Task> ready_;
    std::vector<Task> timed_;
    unsigned long long nextSeq_ = 0;
    bool stopping_ = false;
    std::function<void()> tick_;
    double interval_ = 0;
    double nextTick_ = 0;
    std::thread worker_;
};

}  // namespace nuvro::support
