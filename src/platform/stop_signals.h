#pragma once

#include <memory>

// Ending a program whose main thread blocks in waits (the command line) rather than running an
// event loop, without leaving the tools it started behind.

namespace nuvro::platform {

/// SIGINT, SIGTERM and SIGHUP are taken by a thread of its own for as long as the object lives.
/// On one of them it tells outside work to give up (`support::setShuttingDown`), so each tool
/// run kills its tool's process group; it waits up to `graceSeconds` for every tool to be reaped
/// (`support::runningTools`), then ends the process by the same signal, as if it had never been
/// caught.
///
/// Thread safety: install it on the main thread before any other thread starts, so every thread
/// inherits the blocked signals; one at a time per process.
class StopSignals {
public:
    static std::unique_ptr<StopSignals> install(double graceSeconds = 2);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct Waiter;
    explicit StopSignals(std::unique_ptr<Waiter> waiter);
    std::unique_ptr<Waiter> waiter_;
};

}  // namespace nuvro::platform
