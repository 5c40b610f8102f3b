#include "app/cli/direct_status.h"

#include "app/model/app_model.h"
#include "app/update/installer.h"
#include "sources/claude/claude_source.h"
#include "sources/engine_sources.h"
#include "sources/openai/openai_source.h"
#include "support/clock.h"
#include "support/settings_store.h"

namespace nuvro::app {
namespace {

// The engine's polling interval: a read repeated sooner reuses the last figures.
constexpr double kInterval = 120;

}  // namespace

DirectStatus::DirectStatus(support::SettingsStore& settings, support::Clock& clock)
    : settings_(settings), clock_(clock) {
    // The sources' lines belong to the app's log; a one-off command keeps quiet.
    const auto quiet = [](std::string) {};
    sources::ClaudeSourceConfig claudeConfig{.clock = clock, .settings = settings};
    claudeConfig.log = quiet;
    // Renewing here would race the app and Claude Code for a single-use refresh token.
    claudeConfig.mayRenew = false;
    claude_ = std::make_unique<sources::ClaudeSource>(std::move(claudeConfig));
    sources::OpenAISourceConfig openaiConfig{.clock = clock, .settings = settings};
    openaiConfig.log = quiet;
    openaiConfig.appVersion = appVersion();
    openai_ = std::make_unique<sources::OpenAISource>(std::move(openaiConfig));
    sources_ = std::make_unique<sources::EngineSources>(*claude_, *openai_);
}

DirectStatus::~DirectStatus() = default;

ReportInput DirectStatus::read() {
    ReportInput input;
    input.source = ReportSource::direct;
    input.showClaude = settings_.boolean(support::kShowClaudeKey).value_or(true);
    input.showOpenAI = settings_.boolean(support::kShowOpenAIKey).value_or(true);
    std::string reason;
    if (input.showClaude) {
        auto reading = sources_->claudeUsage(kInterval);
        input.claude = std::move(reading.usage);
        reason = std::move(reading.reason);
    }
    if (input.showOpenAI) {
        input.openai = sources_->openAIUsage(kInterval);
    }
    input.claudeConn =
        claudeConnection(input.showClaude, sources_->claudeLive(), input.claude, reason);
    input.openaiConn = openaiConnection(input.showOpenAI, sources_->codexSignedIn(), input.openai,
                                        sources_->openAIProblem());
    input.now = clock_.now();
    return input;
}

}  // namespace nuvro::app
