#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace nuvro::support {

/// What a tool run gave: the exit code (the signal number when a signal ended the tool; -1 when
/// it could not be started, ran out of time, printed too much, or the app is quitting) and
/// everything it printed on standard output.
struct ToolResult {
    int status = -1;
    std::string output;  ///< untrimmed; empty when the output was not valid UTF-8 or status is -1
};

/// The null-ended argument vector a program is started with: `path`, then `args`. The pointers
/// point into the given strings, which must outlive the vector.
std::vector<char*> programArguments(const std::string& path, const std::vector<std::string>& args);

/// The tools started by `runTool` in this process that have not been reaped yet (a quitting
/// process waits for them: each is killed with its process group once `shuttingDown` is set).
///
/// Thread safety: safe from any thread.
std::size_t runningTools();

/// How long a tool may run and how much it may print before it is killed.
struct ToolLimits {
    double seconds = 10;
    std::size_t outputBytes = std::size_t{1} << 20;
};

/// Runs the executable at the absolute `path` with `args` (no shell, no search path) and the
/// app's environment. Standard error is discarded; standard input is the null device, or, when
/// `input` is given, a pipe that receives `input` and is then closed (the way to hand a tool a
/// secret without putting it on a command line). The tool runs in a process group of its own;
/// when it outlives `limits.seconds`, prints more than `limits.outputBytes`, or the app begins
/// to quit (`shuttingDown`), the whole group is killed and the result is status -1 with no
/// output. Never fails otherwise: a tool that cannot be started gives status -1 and no text.
///
/// Thread safety: shares no state; calls may overlap on any threads. Every descriptor it makes
/// is close-on-exec, so concurrent runs never leak pipe ends into each other's tools.
ToolResult runTool(const std::string& path, const std::vector<std::string>& args,
                   const std::optional<std::string>& input = std::nullopt,
                   const ToolLimits& limits = {});

}  // namespace nuvro::support
