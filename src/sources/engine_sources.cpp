#include "sources/engine_sources.h"

#include "sources/openai/openai_live.h"
#include "support/locations.h"

namespace nuvro::sources {

EngineSources::EngineSources(ClaudeSource& claude, OpenAISource& openai,
                             std::optional<std::filesystem::path> codexHome)
    : claude_(claude), openai_(openai), codexHome_(std::move(codexHome)) {}

link::ClaudeReading EngineSources::claudeUsage(double interval) {
    return claude_.currentUsage(interval);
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

void EngineSources::allowClaudeRenewal() {
    claude_.allowRenewal();
}

}  // namespace nuvro::sources
