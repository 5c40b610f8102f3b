#pragma once

#include "sim/options.h"
#include "sim/transcript.h"

namespace nuvro::sim {

/// Runs the simulated device on a pseudo-terminal until SIGINT or SIGTERM, --exit-after, or a
/// port that cannot be made. One thread, one poll loop that sleeps until the next input or timer,
/// so an idle simulator costs no CPU. The link (if any) is removed before returning.
/// Returns the process exit status: 0 after a normal end, 1 when no port could be made.
int runSimulator(const Options& options, Transcript& transcript);

}  // namespace nuvro::sim
