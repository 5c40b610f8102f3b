#pragma once

#include "link/engine_hooks.h"
#include "sources/claude/claude_source.h"
#include "sources/openai/openai_source.h"

#include <filesystem>
#include <optional>

namespace nuvro::sources {

/// The engine's view of the two usage sources, each made once and used only on the usage queue.
class EngineSources final : public link::UsageSources {
public:
    /// `codexHome` absent: the Codex folder from the locations, asked on every check.
    EngineSources(ClaudeSource& claude, OpenAISource& openai,
                  std::optional<std::filesystem::path> codexHome = std::nullopt);

    link::ClaudeReading claudeUsage(double interval) override;
    std::optional<model::ProviderUsage> openAIUsage(double interval) override;
    std::string codexActivity() override;
    bool claudeLive() override;
    bool codexSignedIn() override;
    std::string openAIProblem() override { return openai_.problem(); }
    void renewClaudeNow() override;
    void allowClaudeRenewal() override;

private:
    ClaudeSource& claude_;
    OpenAISource& openai_;
    std::optional<std::filesystem::path> codexHome_;
};

}  // namespace nuvro::sources
