#include "model/usage.h"

namespace nuvro::model {

std::string_view rawValue(Provider provider) {
    switch (provider) {
        case Provider::claude:
            return "claude";
        case Provider::openai:
            return "openai";
    }
    return "claude";  // unreachable for valid enumerators
}

std::optional<Provider> providerFrom(std::string_view raw) {
    for (Provider p : kProviders) {
        if (rawValue(p) == raw) {
            return p;
        }
    }
    return std::nullopt;
}

const std::optional<ProviderUsage>& UsageSnapshot::usage(Provider provider) const {
    return provider == Provider::openai ? openai : claude;
}

}  // namespace nuvro::model
