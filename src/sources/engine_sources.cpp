#include "sources/engine_sources.h"

#include "sources/openai_live.h"
#include "support/locations.h"

namespace nuvro::sources {

EngineSources::EngineSources(ClaudeSource& claude, OpenAISource& openai,
                             std::optional<std::filesystem::path> codexHome)
    : claude_(claude), openai_(openai), codexHome_(std::move(codexHome)) {}

link::UsageSources::ClaudeReading EngineSources::claudeUsage(double interval) {
    auto reading = claude_.currentUsage(interval);
    return {std::move(reading.usage), std::move(reading.reason)};
}

std::optional<model::ProviderUsage> EngineSources::openAIUsage(double interval) {
    return openai_.currentUsage(interval);
}

std::string EngineSources::codexActivity() {
    return openai_.codexActivity();
}

bool EngineSources::claudeLive() {
    return claude_.hasLive();
}

bool EngineSources::codexSignedIn() {
    return hasCodexSignIn(codexHome_ ? *codexHome_ : support::codexHome());
}

void EngineSources::renewClaudeNow() {
    claude_.requestRenewal();
}

}  // namespace nuvro::sources
