#pragma once

#include "app/cli/history_command.h"
#include "app/cli/status_report.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nuvro::app {

/// `nuvro-link status [--json | --format waybar|json|text] [--text-format FORMAT] [--watch]`,
/// `nuvro-link refresh` or `nuvro-link history ...` (`history`).
struct CommandRequest {
    enum class Command { status, refresh, history };
    Command command = Command::status;
    ReportFormat format = ReportFormat::text;
    bool watch = false;
    /// The Waybar text's own layout (`textFormatError` found nothing wrong with it).
    std::optional<std::string> textFormat;
    HistoryRequest history;
    bool operator==(const CommandRequest&) const = default;
};

/// The arguments after the program name start a command (their first is "status", "refresh"
/// or "history") rather than the app.
bool isCommand(const std::vector<std::string>& args);

/// The request the arguments ask for, or a one-line error text for people.
std::variant<CommandRequest, std::string> parseCommand(const std::vector<std::string>& args);

/// The commands' usage lines and their part of the help text.
extern const char* const kCommandUsage;
extern const char* const kCommandHelp;

/// Runs `request` against the copy listening in `runtimeFolder`, or, for status without one, by
/// reading the sources itself; `history` reads the usage history file (`runHistory`). Writes to
/// `out` (reports) and `err` (errors); the exit status: 0 done, 1 no running copy (refresh) or no
/// answer, 2 a reply that makes no sense. Needs a QCoreApplication (no event loop runs: every wait
/// is a blocking one with a deadline). A watch runs until the output is closed.
int runCommand(const CommandRequest& request, const std::filesystem::path& runtimeFolder,
               std::FILE* out, std::FILE* err);

}  // namespace nuvro::app
