#pragma once

#include "sim/options.h"
#include "sim/transcript.h"

#include <functional>

namespace nuvro::sim {

class Device;

/// What a program that runs the simulator on one of its own threads adds to a run. The
/// process's signal handlers are then left alone.
struct Embedding {
    /// The run ends when this descriptor becomes readable (the owner writes to a pipe).
    int stopFd = -1;
    /// Called on the simulator's thread about once a second with the device and the seconds
    /// since the start, to change what the device itself would (a battery, a nap).
    std::function<void(Device& device, double seconds)> script;
};

/// Runs the simulated device on a pseudo-terminal until SIGINT or SIGTERM (with `embedding`:
/// until its stop descriptor is readable), --exit-after, or a port that cannot be made. One
/// thread, one poll loop that sleeps until the next input or timer, so an idle simulator costs
/// no CPU. The link (if any) is removed before returning.
/// Returns the process exit status: 0 after a normal end, 1 when no port could be made.
int runSimulator(const Options& options, Transcript& transcript,
                 const Embedding* embedding = nullptr);

}  // namespace nuvro::sim
