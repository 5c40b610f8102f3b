#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "support/main_queue.h"

namespace nuvro::testing {

/// A main queue the test drains itself, on its own thread, when it chooses.
class ManualQueue final : public support::MainQueue {
public:
    void post(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(fn));
    }

    /// Runs everything posted so far (and anything those tasks post); returns how many ran.
    int drain() {
        int ran = 0;
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(mutex_);
                if (pending_.empty()) {
                    return ran;
                }
                fn = std::move(pending_.front());
                pending_.pop_front();
            }
            fn();
            ++ran;
        }
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
};

}  // namespace nuvro::testing
