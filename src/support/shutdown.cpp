/*
 * Holds one process-wide atomic flag that starts false and can be set or cleared.
 */
#include "support/shutdown.h"

#include <atomic>

namespace nuvro::support {
namespace {

std::atomic<bool> gShuttingDown{false};

}  // namespace

void setShuttingDown(bool shuttingDown) {
    gShuttingDown.store(shuttingDown);
}

bool shuttingDown() {
    return gShuttingDown.load();
}

}  // namespace nuvro::support
