#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The processes of this user, looked up without any tool: for the one question whether a given
// program runs.

namespace nuvro::support {

/// What is known of one process: its program file and its arguments (the arguments are empty
/// where the system does not tell them to us: on macOS only the program is looked at).
struct ProcessFacts {
    std::filesystem::path program;
    std::vector<std::string> arguments;
};

/// True when a process of this user other than this one matches `match`. Processes that go
/// while they are looked at are passed over; each one's arguments are read up to 64 KiB.
bool userProcessRuns(const std::function<bool(const ProcessFacts&)>& match);

/// A process is Claude Code when its program, or one of its arguments (node running the CLI), is
/// a file called "claude", or an argument lies in the npm package "@anthropic-ai/claude-code".
bool isClaudeCode(const ProcessFacts& process);

/// `userProcessRuns(isClaudeCode)`.
bool claudeCodeRuns();

}  // namespace nuvro::support
