#pragma once

#include "platform/outcome.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvro::platform {

/// Starts the executable at the absolute `path` with `args` and does not wait for it: no shell,
/// no search path. The program is handed to init (double fork, new session), so it outlives the
/// app and never lingers as a zombie; it starts with default signal handling, nothing blocked,
/// the null device as standard input and output, the app's standard error, and no descriptor
/// of the app except those three. Fails, with the reason, when the program cannot be started.
///
/// Thread safety: shares no state; blocks the calling thread only until the program has been
/// started (or failed to start).
Outcome startDetached(const std::string& path, const std::vector<std::string>& args);

/// The first executable regular file called `name` in `searchPath` (folders separated by ':',
/// as in PATH), as an absolute path. Empty and relative entries are skipped, so the working
/// folder is never searched. Absent when there is none.
std::optional<std::string> findInSearchPath(std::string_view name, std::string_view searchPath);

}  // namespace nuvro::platform
