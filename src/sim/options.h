#pragma once

#include "support/result.h"

#include <optional>
#include <string>
#include <vector>

namespace nuvro::sim {

/// Everything the command line can ask of the simulator. Durations are seconds; an absent
/// duration means the fault never happens.
struct Options {
    std::string firmware = "sim-1.0";    ///< "fw" of the greeting reply.
    bool battery = false;                ///< "bat" of the greeting reply and of the status.
    std::string icons = "00";            ///< Initial icon states, claude then openai.
    std::optional<std::string> link;     ///< Symlink kept pointing at the current port.
    std::optional<std::string> iconDir;  ///< Where finished icons are written as pictures.
    std::optional<std::string> logFile;  ///< A copy of the transcript.

    bool silent = false;                ///< Never answer.
    std::optional<double> stopAfter;    ///< Answer until then, silent after.
    std::optional<double> dropAfter;    ///< Close the port (unplug) then.
    std::optional<double> replugAfter;  ///< After a drop, a new port appears this much later.
    bool garbage = false;             ///< Invalid bytes and a runaway line before the first reply.
    std::optional<double> textRate;   ///< Free-text lines per second.
    bool noRead = false;              ///< Never read what the host writes.
    std::optional<double> hiDelay;    ///< Delay of the first greeting reply.
    std::optional<double> exitAfter;  ///< End the program then.

    bool help = false;  ///< Print the help text and exit.
};

/// Reads the arguments after the program name ("--name value" or "--name=value"). Fails with a
/// one-line message naming the bad argument; never exits or prints.
support::Result<Options, std::string> parseOptions(const std::vector<std::string>& args);

/// The text printed by "--help".
std::string helpText();

}  // namespace nuvro::sim
