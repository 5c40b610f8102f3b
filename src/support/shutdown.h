#pragma once

namespace nuvro::support {

/// The process is quitting: outside work in flight (HTTP exchanges, tool runs) gives up at once
/// instead of running to its own time limit, so the app exits promptly whatever its servers and
/// tools do. Set once by the lifecycle when it begins to quit; tests set and clear it.
///
/// Thread safety: an atomic flag; safe from any thread.
void setShuttingDown(bool shuttingDown);
bool shuttingDown();

}  // namespace nuvro::support
