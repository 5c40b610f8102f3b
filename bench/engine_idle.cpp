// Runs the engine against a device port for a while and reports what the idle session costs:
// CPU time and wake-ups (voluntary context switches) of this process.
//
//   engine_idle SECONDS PORT
#include "link/engine.h"
#include "support/clock.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace nuvro;

// Collects tasks posted from other threads until the main thread calls `drain`, which runs them
// there in posting order. Tasks still queued after the last drain are destroyed without running.
class DrainedQueue final : public support::MainQueue {
public:
    void post(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(fn));
    }
    // The delay is ignored: a task due in 30 s runs at the next drain.
    void postAfter(double, std::function<void()> fn) override { post(std::move(fn)); }
    void drain() {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex_);
            // Taking the whole batch lets the tasks run without the lock, so one that posts again
            // does not deadlock on the mutex. What it posts waits for the next drain, so this one
            // always ends.
            tasks.swap(tasks_);
        }
        for (auto& fn : tasks) {
            fn();
        }
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

class CountingListener final : public link::EngineListener {
public:
    void updateDevice(const link::DeviceEdit& edit) override {
        // Only a hello edit counts as an answer; `main` turns this count into the printed verdict
        // and the exit status.
        answered += edit.kind == link::DeviceEdit::Kind::hello ? 1 : 0;
        ++edits;
    }
    void clearDevice() override {}
    void applyUsage(const model::UsageSnapshot&, const std::string&, bool, bool, bool,
                    bool) override {}
    int answered = 0;
    int edits = 0;
};

// Fixed figures, so the push has real lines to repeat every 120 s.
class FixedSources final : public link::UsageSources {
public:
    link::ClaudeReading claudeUsage(double) override {
        model::ProviderUsage u;
        u.five.pct = 42;
        u.five.reset = 1'900'000'000;
        u.week.pct = 17;
        u.plan = "MAX 20X";
        return {u, "live"};
    }
    std::optional<model::ProviderUsage> openAIUsage(double) override { return std::nullopt; }
    std::string codexActivity() override { return "wr"; }
    bool claudeLive() override { return true; }
    bool codexSignedIn() override { return false; }
    void renewClaudeNow() override {}
};

// Joins whole seconds and microseconds: 2 s and 500000 us give 2.5.
double seconds(const timeval& tv) {
    return tv.tv_sec + tv.tv_usec / 1e6;
}

}  // namespace

// Lets the session settle, measures between two resource readings, then stops the engine and
// prints rates. Returns 2 for a wrong argument count, 1 if no hello arrived and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: engine_idle SECONDS PORT\n");
        return 2;
    }
    const double duration = std::atof(argv[1]);
    const std::string port = argv[2];

    // The queue, listener and sources are declared before the engine, so they are destroyed after
    // it.
    DrainedQueue main;
    CountingListener listener;
    FixedSources sources;
    link::EngineConfig config{support::systemClock(), main, listener, sources};
    // Yields just the port given on the command line, without searching for devices.
    config.discover = [port] { return std::vector<std::string>{port}; };
    config.log = [](const std::string&) {};
    link::Engine engine(std::move(config));
    engine.start();

    // Let the session settle (greeting, first status) before measuring.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Draining here keeps the tasks queued by the greeting out of the measured span.
    while (std::chrono::steady_clock::now() < settle) {
        main.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    rusage before{};
    // RUSAGE_SELF sums all threads of the process, so the main loop's own wake-ups, about 60 a
    // minute, are in the result too.
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(duration);
    // The main thread wakes once a second, like an idle event loop with a timer.
    while (std::chrono::steady_clock::now() < end) {
        main.drain();
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Elapsed time is measured, not taken from `duration`, because the loop sleeps in whole
    // seconds: a request for 10.5 s runs for about 11.
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Stopping comes after the second reading, so shutdown costs are not counted.
    engine.stop();

    // User plus system time spent between the two readings.
    const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) +
                       seconds(after.ru_stime) - seconds(before.ru_stime);
    const double wakeups = static_cast<double>(after.ru_nvcsw - before.ru_nvcsw);
    std::printf("answered: %s\n", listener.answered > 0 ? "yes" : "NO");
    std::printf("wall: %.1f s\n", wall);
    // Scaled to a minute so runs of different lengths compare: 0.03 s of CPU over 60 s prints 30.0
    // ms and 0.050 %.
    std::printf("cpu: %.1f ms per minute (%.3f %% of one core)\n", cpu / wall * 60 * 1000,
                cpu / wall * 100);
    std::printf("wake-ups: %.0f per minute\n", wakeups / wall * 60);
    return listener.answered > 0 ? 0 : 1;
}
