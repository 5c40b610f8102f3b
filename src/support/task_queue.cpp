/*
 * Runs tasks and a repeating timer on one worker thread, fed from a line of immediate posts and a
 * list of delayed ones. Callers add work under the mutex and wake the worker, which picks what is
 * due first, runs it with the mutex released, and sleeps when nothing is due. Stopping is checked
 * between pieces of work, so the one in progress finishes first.
 */
#include "support/task_queue.h"

#include "support/posix_compat.h"

#include <algorithm>
#include <future>
#include <limits>
#include <tuple>
#include <utility>

namespace nuvro::support {

SerialQueue::SerialQueue(std::string label, Clock& clock)
    : label_(std::move(label)), clock_(clock) {
    // Started in the body, when the other members are already built, because run() uses them at
    // once.
    worker_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so the worker cannot check the flag, miss the change and then sleep
        // through the wake-up.
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void SerialQueue::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(Task{clock_.steadyNow(), nextSeq_++, std::move(task)});
    }
    wake_.notify_all();
}

void SerialQueue::postAfter(double delay, std::function<void()> task) {
    // The negated test also sends a NaN delay to the immediate line.
    if (!(delay > 0)) {
        post(std::move(task));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        timed_.push_back(Task{clock_.steadyNow() + delay, nextSeq_++, std::move(task)});
    }
    wake_.notify_all();
}

void SerialQueue::startTimer(double interval, std::function<void()> tick) {
    if (!(interval > 0) || !tick) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        tick_ = std::move(tick);
        interval_ = interval;
        nextTick_ = clock_.steadyNow();
    }
    wake_.notify_all();
}

void SerialQueue::stopTimer() {
    std::function<void()> old;
    {
        std::lock_guard lock(mutex_);
        old = std::move(tick_);
        tick_ = nullptr;
    }
    // `old` dies here, outside the lock, in case its captures do work when destroyed.
}

void SerialQueue::drain() {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    post([&done] { done.set_value(); });
    finished.wait();
}

SerialQueue::Task* SerialQueue::nextTimedTask(double now) {
    Task* best = nullptr;
    for (auto& task : timed_) {
        if (task.due <= now &&
            (best == nullptr || std::tie(task.due, task.seq) < std::tie(best->due, best->seq))) {
            best = &task;
        }
    }
    return best;
}

void SerialQueue::run() {
    nameThisThread(label_);
    constexpr double kNever = std::numeric_limits<double>::infinity();

    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const double now = clock_.steadyNow();

        Task* task = ready_.empty() ? nullptr : &ready_.front();
        Task* timed = nextTimedTask(now);
        if (timed != nullptr && (task == nullptr || std::tie(timed->due, timed->seq) <
                                                        std::tie(task->due, task->seq))) {
            task = timed;
        }

        if (tick_ && nextTick_ <= now && (task == nullptr || nextTick_ <= task->due)) {
            // Ticks missed while this one waited (a long task, a long tick, a sleeping machine)
            // merge into it: the schedule restarts from now rather than replaying them.
            const double due = nextTick_;
            // With an interval of 10 and a tick due at 100, a start at 103 gives 110 next, and a
            // start at 125 gives 135. It is set before the tick runs, so a startTimer call inside
            // the tick keeps its own schedule.
            nextTick_ = due + interval_ > now ? due + interval_ : now + interval_;
            // A copy, because tick_ may be replaced or cleared while the mutex is released.
            std::function<void()> tick = tick_;
            lock.unlock();
            tick();
            tick = nullptr;
            lock.lock();
            continue;
        }

        if (task != nullptr) {
            std::function<void()> fn = std::move(task->fn);
            if (task == timed) {
                // The index comes from the pointer, which holds only until the mutex is released:
                // a postAfter could then reallocate the vector.
                timed_.erase(timed_.begin() + (timed - timed_.data()));
            } else {
                ready_.pop_front();
            }
            lock.unlock();
            fn();
            fn = nullptr;  // captures are released before the lock is taken again
            lock.lock();
            continue;
        }

        double deadline = kNever;
        for (const auto& pending : timed_) {
            deadline = std::min(deadline, pending.due);
        }
        if (tick_) {
            deadline = std::min(deadline, nextTick_);
        }
        // Nothing is scheduled, so only a wake-up ends the wait. A spurious one just goes round
        // the loop again.
        if (deadline == kNever) {
            wake_.wait(lock);
        } else {
            clock_.waitUntil(wake_, lock, deadline);
        }
    }
}

}  // namespace nuvro::support
