/*
 * Maps the user's choices to raw values, labels and colours, and decides which usage figure the
 * menu shows and how each provider's connection is described. Raw text is read by comparing it
 * with `rawValue` of each listed value, so there is no second table to keep in step. For the menu,
 * `pickedWindow` selects a figure as it stands at `now`, then `menuWindow` marks whether it is
 * stale. The connection functions check their conditions in order of precedence, and the first
 * match wins.
 */
#include "app/rules/choices.h"

#include "app/rules/figures.h"

#include <vector>

namespace nuvro::app {
namespace {

// Works for any enum that has a `rawValue` overload. The match is exact and case-sensitive, and
// unknown text gives nothing, which leaves the fallback to the caller.
template <typename E, size_t N>
std::optional<E> fromRaw(const std::array<E, N>& all, std::string_view raw) {
    for (E value : all) {
        if (rawValue(value) == raw) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string_view rawValue(Edition value) {
    switch (value) {
        case Edition::nuvro:
            return "nuvro";
        case Edition::plumo:
            return "plumo";
        case Edition::vintle:
            return "vintle";
    }
    // Reached only when no case matches. An edition listed in `kEditions` but missing from the
    // switch would share "nuvro", and `editionFrom` would return whichever of the two comes first
    // in the array.
    return "nuvro";
}

std::string_view rawValue(CaseColor value) {
    switch (value) {
        case CaseColor::terracotta:
            return "terracotta";
        case CaseColor::ember:
            return "ember";
        case CaseColor::graphite:
            return "graphite";
    }
    return "terracotta";
}

std::string_view rawValue(MenuShows value) {
    switch (value) {
        case MenuShows::both:
            return "both";
        case MenuShows::eyes:
            return "eyes";
        case MenuShows::number:
            return "number";
    }
    return "both";
}

std::string_view rawValue(MenuNumber value) {
    switch (value) {
        case MenuNumber::closest:
            return "closest";
        case MenuNumber::claude5:
            return "claude5";
        case MenuNumber::claude7:
            return "claude7";
        case MenuNumber::openai:
            return "openai";
    }
    return "closest";
}

std::optional<Edition> editionFrom(std::string_view raw) {
    return fromRaw(kEditions, raw);
}
std::optional<CaseColor> caseColorFrom(std::string_view raw) {
    return fromRaw(kCaseColors, raw);
}
std::optional<MenuShows> menuShowsFrom(std::string_view raw) {
    return fromRaw(kMenuShows, raw);
}
std::optional<MenuNumber> menuNumberFrom(std::string_view raw) {
    return fromRaw(kMenuNumbers, raw);
}

// Wording for people only; `editionFrom` matches `rawValue`, so these names can change without
// affecting the lookup.
std::string_view displayName(Edition value) {
    switch (value) {
        case Edition::nuvro:
            return "NUVRO";
        case Edition::plumo:
            return "NUVRO Plumo";
        case Edition::vintle:
            return "NUVRO Vintle";
    }
    return "NUVRO";
}

std::string_view label(MenuNumber value) {
    switch (value) {
        case MenuNumber::closest:
            return "Closest to a limit";
        case MenuNumber::claude5:
            return "Claude 5-hour";
        case MenuNumber::claude7:
            return "Claude week";
        case MenuNumber::openai:
            return "OpenAI";
    }
    return "Closest to a limit";
}

Rgb swatch(CaseColor value) {
    switch (value) {
        case CaseColor::terracotta:
            return {210, 116, 79};
        case CaseColor::ember:
            return {213, 70, 44};
        case CaseColor::graphite:
            return {38, 42, 48};
    }
    // Repeats terracotta, the same fallback as `rawValue(CaseColor)`, so change it together with
    // the case above. As "#rrggbb" it is #d2744f.
    return {210, 116, 79};
}

std::string_view kindName(Connection::Kind kind) {
    switch (kind) {
        case Connection::Kind::connected:
            return "connected";
        case Connection::Kind::partial:
            return "partial";
        case Connection::Kind::notConnected:
            return "notConnected";
        case Connection::Kind::checking:
            return "checking";
        case Connection::Kind::off:
            return "off";
    }
    return "checking";
}

// Thresholds are tested from the highest down, because a percentage at the limit also passes the
// lower tests. Each bound is inclusive: exactly `kRedFrom` is already red. NaN fails every
// comparison and comes out calm.
Level levelOf(double percent) {
    if (percent >= kLimitFrom) {
        return Level::limit;
    }
    if (percent >= kRedFrom) {
        return Level::red;
    }
    if (percent >= kAmberFrom) {
        return Level::amber;
    }
    return Level::calm;
}

namespace {

std::optional<MenuFigure> pickedWindow(MenuNumber number,
                                       const std::optional<model::ProviderUsage>& claudeIn,
                                       const std::optional<model::ProviderUsage>& openaiIn,
                                       bool showClaude, bool showOpenAI, double now) {
    // A hidden provider and one without figures both become null, so the cases below need a single
    // test. The pointers refer to the caller's optionals and copy nothing.
    const auto* claude = showClaude && claudeIn ? &*claudeIn : nullptr;
    const auto* openai = showOpenAI && openaiIn ? &*openaiIn : nullptr;
    // Brings the window to `now` before reading it and gives nothing when no percentage is left.
    // The stale mark is not set here; `menuWindow` adds it.
    auto figure = [now](const model::UsageWindow& in) -> std::optional<MenuFigure> {
        const auto w = model::windowAt(in, now);
        if (!w.pct) {
            return std::nullopt;
        }
        return MenuFigure{*w.pct, w.reset};
    };
    switch (number) {
        case MenuNumber::claude5:
            return claude ? figure(claude->five) : std::nullopt;
        case MenuNumber::claude7:
            return claude ? figure(claude->week) : std::nullopt;
        case MenuNumber::openai:
            if (!openai) {
                return std::nullopt;
            }
            // The choice goes by the stored percentage, before `now` is applied: the week is used
            // only when the 5-hour window has none.
            return openai->five.pct ? figure(openai->five) : figure(openai->week);
        case MenuNumber::closest: {
            std::optional<MenuFigure> best;
            // Each provider enters with its binding window only. Claude comes first, so at 80
            // against 80 Claude's figure stays, while at 80 against 81 OpenAI's replaces it.
            for (const auto* usage : {claude, openai}) {
                const auto binding = usage ? bindingWindow(*usage, now) : std::nullopt;
                if (!binding) {
                    continue;
                }
                auto candidate = figure(binding->window);
                // Strictly higher only: the earlier candidate wins a tie.
                if (candidate && (!best || candidate->pct > best->pct)) {
                    best = candidate;
                }
            }
            return best;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<MenuFigure> menuWindow(MenuNumber number,
                                     const std::optional<model::ProviderUsage>& claude,
                                     const std::optional<model::ProviderUsage>& openai,
                                     bool showClaude, bool showOpenAI, double now) {
    auto figure = pickedWindow(number, claude, openai, showClaude, showOpenAI, now);
    if (figure) {
        // Faint only when nothing shown is fresh: one fresh figure makes the number worth reading.
        bool fresh = false;
        // Both shown providers count, not just the one the figure came from: a picked Claude
        // number with old data is not marked stale while OpenAI has fresh windows.
        for (const auto& [usage, shown] : {std::pair{&claude, showClaude}, {&openai, showOpenAI}}) {
            // Figures with no window to show do not count as fresh, so the emptiness test is
            // needed beside `allStale`.
            if (shown && *usage && !allStale(**usage, now) && !shownWindows(**usage, now).empty()) {
                fresh = true;
            }
        }
        figure->stale = !fresh;
    }
    return figure;
}

// Hidden beats everything, then a live connection, even before any figures have arrived. Only
// without one does the presence of figures separate partial from not connected, and both of those
// carry `reason`.
Connection claudeConnection(bool shown, bool live, const std::optional<model::ProviderUsage>& usage,
                            const std::string& reason) {
    if (!shown) {
        return Connection::off();
    }
    if (live) {
        // The plan label may be missing, either with the figures or within them; the empty text
        // makes `connectionText` leave that part out.
        const auto label = usage ? usage->planLabel() : std::nullopt;
        return Connection::connected(label.value_or(""));
    }
    return usage ? Connection::partial(reason) : Connection::notConnected(reason);
}

Connection openaiConnection(bool shown, bool codexSignedIn,
                            const std::optional<model::ProviderUsage>& usage,
                            const std::string& problem) {
    if (!shown) {
        return Connection::off();
    }
    // Figures outrank a problem: while usage is present the provider counts as connected and
    // `problem` is not reported.
    if (usage) {
        return Connection::connected(usage->planLabel().value_or(""));
    }
    if (!problem.empty()) {
        return Connection::notConnected(problem);
    }
    // With neither figures nor a problem, the sign-in state alone picks the reason. The explicit
    // `std::string` gives both branches a common type.
    return Connection::notConnected(codexSignedIn ? "waiting for the first figures"
                                                  : std::string(kNoCodexSignIn));
}

}  // namespace nuvro::app
