#pragma once

#include "model/usage.h"
#include "sources/openai/openai_source.h"

#include <filesystem>
#include <optional>
#include <string>

// One usage tick's Codex work done three ways, for measuring against each other: the program's
// own (answers kept between ticks), the same searches without kept answers (what the program did
// before it kept them), and the plain implementation.

namespace nuvro::bench {

enum class Implementation { ours, before, plain };

/// What a tick asks for: the activity letters, and (with `usage`) the figures from the logs.
struct TickResult {
    std::string activity;
    std::optional<model::ProviderUsage> usage;
    bool operator==(const TickResult&) const = default;
};

/// One tick: `codexActivity`, then `usageFromSessionLogs` when `withUsage` (the program asks for
/// it at most every 120 s, after a failed live request). `source` serves ours and before (its
/// session list); the plain implementation walks `codexHome` itself. `now` is the source clock's.
TickResult runTick(Implementation implementation, sources::OpenAISource& source,
                   const std::filesystem::path& codexHome, double now, bool withUsage);

/// "ours", "before" or "plain"; absent for anything else.
std::optional<Implementation> implementationNamed(const std::string& name);
const char* nameOf(Implementation implementation);

}  // namespace nuvro::bench
