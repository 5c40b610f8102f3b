/*
 * Normalises reported figures, ages usage windows and translates enumerators to and from their
 * text names. The names are spelled only in the two rawValue switches; the reverse lookups walk
 * kProviders and kOrigins and compare its result, so an enumerator left out of its array cannot be
 * found by name.
 */
#include "model/usage.h"

#include <cmath>

namespace nuvro::model {

std::optional<double> roundedPercent(double reported) {
    const double rounded = std::round(reported * 10.0) / 10.0;
    // Tested after rounding, so a finite input whose tenfold overflows to infinity is dropped too.
    if (!std::isfinite(rounded) || rounded < 0) {
        return std::nullopt;
    }
    return rounded;
}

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

std::string_view rawValue(Origin origin) {
    switch (origin) {
        case Origin::live:
            return "live";
        case Origin::claudeApp:
            return "claude-app";
        case Origin::codexLogs:
            return "codex-logs";
        case Origin::demo:
            return "demo";
    }
    return "live";
}

std::optional<Origin> originFrom(std::string_view raw) {
    for (const Origin origin : kOrigins) {
        if (rawValue(origin) == raw) {
            return origin;
        }
    }
    return std::nullopt;
}

UsageWindow windowAt(UsageWindow window, double now) {
    // A reset equal to now already counts as passed. Clearing reset makes a second call skip this
    // block, so resetPassed keeps its time.
    if (window.reset && *window.reset <= now) {
        window.resetPassed = window.reset;
        window.reset.reset();
        // An absent percentage stays absent, so a figure never reported does not turn into a
        // reported 0.
        if (window.pct) {
            window.pct = 0.0;
        }
    }
    return window;
}

const std::optional<ProviderUsage>& UsageSnapshot::usage(Provider provider) const {
    return provider == Provider::openai ? openai : claude;
}

}  // namespace nuvro::model
