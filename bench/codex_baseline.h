#pragma once

#include "model/usage.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The Codex session-log work done the plain way, as the yardstick for the benchmark: a fresh
// recursive walk on every call (std::filesystem, a separate stat for the time), whole tails read
// into memory, decoded and split into lines, then walked from the last line. Same results as
// `sources::OpenAISource`; kept out of the program on purpose.

namespace nuvro::bench::baseline {

/// The newest `count` session logs below `codexHome`/sessions, newest first.
std::vector<std::filesystem::path> recentSessionLogs(const std::filesystem::path& codexHome,
                                                     std::size_t count);

/// The lines of the last `byteCount` bytes of `file`, ill-formed UTF-8 replaced.
std::vector<std::string> readTailLines(const std::filesystem::path& file, std::uint64_t byteCount);

std::string codexActivity(const std::filesystem::path& codexHome, double now);
std::optional<model::ProviderUsage> usageFromSessionLogs(const std::filesystem::path& codexHome,
                                                         double now);

/// Bytes from the end of `file` to the start of the line a rate-limit search stops at (the
/// whole tail when none qualifies): the least any search from the end must read.
std::uint64_t rateLimitDistance(const std::filesystem::path& file);
/// The same for the activity search.
std::uint64_t activityDistance(const std::filesystem::path& file);

}  // namespace nuvro::bench::baseline
