#pragma once

#include "support/clock.h"
#include "support/main_queue.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace nuvro::testing {

/// A main queue the test drains itself, on its own thread, when it chooses. Delayed tasks fall
/// due on the given clock (a fake one in tests).
class ManualQueue final : public support::MainQueue {
public:
    explicit ManualQueue(support::Clock& clock = support::systemClock()) : clock_(clock) {}

    void post(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(fn));
    }

    void postAfter(double seconds, std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        delayed_.push_back({clock_.steadyNow() + seconds, seq_++, std::move(fn)});
    }

    /// Runs everything posted so far and every delayed task now due (and anything those tasks
    /// post that is due); returns how many ran.
    int drain() {
        int ran = 0;
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(mutex_);
                if (!pending_.empty()) {
                    fn = std::move(pending_.front());
                    pending_.pop_front();
                } else {
                    auto due = std::min_element(
                        delayed_.begin(), delayed_.end(), [](const auto& a, const auto& b) {
                            return a.due != b.due ? a.due < b.due : a.seq < b.seq;
                        });
                    if (due == delayed_.end() || due->due > clock_.steadyNow()) {
                        return ran;
                    }
                    fn = std::move(due->fn);
                    delayed_.erase(due);
                }
            }
            fn();
            ++ran;
        }
    }

    /// Delayed tasks not yet run.
    size_t waiting() {
        std::lock_guard lock(mutex_);
        return delayed_.size();
    }

private:
    struct Delayed {
        double due;
        unsigned long long seq;
        std::function<void()> fn;
    };

    support::Clock& clock_;
    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
    std::vector<Delayed> delayed_;
    unsigned long long seq_ = 0;
};

}  // namespace nuvro::testing
