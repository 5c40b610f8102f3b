#pragma once

#include <memory>

namespace nuvro::app {

/// How the program was asked to run.
struct LaunchOptions {
    /// Engine, sources, model, log, update check and login item without any window; log lines
    /// are also printed to standard error.
    bool headless = false;
};

/// The process from launch to exit: the start-up order, the event loop, and the orderly stop
/// (the engine says goodbye to the device and the main thread waits 0.35 s for it). SIGTERM and
/// SIGINT end the event loop through the same path as quitting.
///
/// Thread safety: main thread only. Must be created after the Qt application object.
class Lifecycle {
public:
    explicit Lifecycle(LaunchOptions options);
    ~Lifecycle();
    Lifecycle(const Lifecycle&) = delete;
    Lifecycle& operator=(const Lifecycle&) = delete;

    /// Runs the start-up sequence and the event loop; the process's exit status.
    int run();

private:
    struct Components;
    LaunchOptions options_;
    std::unique_ptr<Components> components_;
};

}  // namespace nuvro::app
