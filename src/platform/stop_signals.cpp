/*
 * Stop signals are blocked and collected by one waiting thread, so the reaction to them can run
 * ordinary code. Installing blocks the set and starts the thread. A stop signal makes it set the
 * shutdown flag, wait for the tools and end the process; destruction instead wakes it with its own
 * signal, joins it and restores the earlier mask.
 */
#include "platform/stop_signals.h"

#include "support/posix_compat.h"
#include "support/shutdown.h"
#include "support/tool_runner.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <thread>

namespace nuvro::platform {
namespace {

// SIGUSR2 only wakes the waiter when the object goes; it is never sent from outside.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kWake = SIGUSR2;

}  // namespace

struct StopSignals::Waiter {
    sigset_t set{};
    sigset_t previous{};
    double grace = 2;
    std::thread thread;

    void run() const {
        support::nameThisThread("nuvro.signals");
        int signal = 0;
        while (::sigwait(&set, &signal) != 0) {
        }
        if (signal == kWake) {
            return;
        }
        support::setShuttingDown(true);
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(grace));
        while (support::runningTools() > 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Ended by the signal itself, so the shell that started us sees why.
        ::signal(signal, SIG_DFL);
        // The signal is still blocked in this thread, so raising it now would only leave it
        // pending; it is unblocked once the default action is back, and then ends the process.
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal);
    }
};

std::unique_ptr<StopSignals> StopSignals::install(double graceSeconds) {
    auto waiter = std::make_unique<Waiter>();
    waiter->grace = graceSeconds;
    sigemptyset(&waiter->set);
    for (const int signal : kStopSignals) {
        sigaddset(&waiter->set, signal);
    }
    sigaddset(&waiter->set, kWake);
    if (::pthread_sigmask(SIG_BLOCK, &waiter->set, &waiter->previous) != 0) {
        return nullptr;
    }
    // Started after the mask is set: sigwait needs the set blocked, and a new thread inherits its
    // creator's mask. The raw pointer stays valid because moving the unique_ptr leaves the Waiter
    // where it is.
    waiter->thread = std::thread([w = waiter.get()] { w->run(); });
    return std::unique_ptr<StopSignals>(new StopSignals(std::move(waiter)));
}

StopSignals::StopSignals(std::unique_ptr<Waiter> waiter) : waiter_(std::move(waiter)) {}

StopSignals::~StopSignals() {
    ::pthread_kill(waiter_->thread.native_handle(), kWake);
    waiter_->thread.join();
    ::pthread_sigmask(SIG_SETMASK, &waiter_->previous, nullptr);
}

}  // namespace nuvro::platform
