#pragma once

#include "app/cli/status_report.h"
#include "link/engine_hooks.h"

#include <memory>
#include <string>

namespace nuvro::support {
class Clock;
class SettingsStore;
}  // namespace nuvro::support

namespace nuvro::sources {
class ClaudeSource;
class OpenAISource;
class EngineSources;
}  // namespace nuvro::sources

namespace nuvro::app {

/// The report without a running app: the Claude and OpenAI sources asked by this process, with
/// no engine and no device. The sources keep their request intervals between reads, so reading
/// again within a minute reuses the last figures. It only reads: it never renews a sign-in, and
/// whatever the sources would store goes to `settings`, which the command line opens read-only.
///
/// Thread safety: one thread at a time (the sources are not shared). `read` blocks for the
/// requests, each with its own time-out; `support::setShuttingDown` ends them early.
class DirectStatus {
public:
    DirectStatus(support::SettingsStore& settings, support::Clock& clock);
    ~DirectStatus();
    DirectStatus(const DirectStatus&) = delete;
    DirectStatus& operator=(const DirectStatus&) = delete;

    /// Asks each source the user shows once; `source` is `ReportSource::direct`, `now` the clock's
    /// time once the reading is done.
    ReportInput read();

private:
    support::SettingsStore& settings_;
    support::Clock& clock_;
    std::unique_ptr<sources::ClaudeSource> claude_;
    std::unique_ptr<sources::OpenAISource> openai_;
    std::unique_ptr<sources::EngineSources> sources_;
};

}  // namespace nuvro::app
