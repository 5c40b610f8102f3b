/*
 * Turns a usage reply into the account's five-hour and weekly windows plus weekly windows per
 * model, and sign-in data into a short plan name. The reply may carry a "limits" list, separate
 * members, or both: the list is read first and the members fill only what it left unset. Values
 * that are missing or unusable are passed over rather than reported as errors.
 */
#include "sources/claude/claude_limits.h"

#include "model/unicode_text.h"
#include "sources/claude/claude_signin.h"
#include "support/json_readers.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace nuvro::sources {
namespace {

constexpr std::size_t kPlanLimit = 15;        // characters
constexpr std::size_t kScopedNameLimit = 15;  // characters
// The per-model weekly members of the reply's object form, and the names shown for them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kModelWeeks{
    {{"seven_day_opus", "Opus"}, {"seven_day_sonnet", "Sonnet"}}};

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// A window from a percentage member and a "resets_at" member of the same object.
std::optional<model::UsageWindow> windowFrom(const nlohmann::json& object,
                                             std::string_view pctKey) {
    // Without a usable percentage there is no window at all, while a missing reset time only
    // leaves `reset` unset.
    const auto reported = support::jsonNumber(support::jsonMember(object, pctKey));
    const auto pct = reported ? model::roundedPercent(*reported) : std::nullopt;
    if (!pct) {
        return std::nullopt;
    }
    return model::UsageWindow{
        .pct = pct, .reset = support::jsonTimestamp(support::jsonMember(object, "resets_at"))};
}

// Null unless "scope" holds a "model" object; parseClaudeLimits takes a non-null result to mean
// the limit belongs to one model.
const nlohmann::json* scopeModel(const nlohmann::json& limit) {
    const auto* scope = support::jsonMember(limit, "scope");
    const auto* model = scope != nullptr ? support::jsonMember(*scope, "model") : nullptr;
    return model != nullptr && model->is_object() ? model : nullptr;
}

std::optional<std::string> scopedName(const nlohmann::json& limit) {
    const nlohmann::json* model = scopeModel(limit);
    std::string name;
    if (model != nullptr) {
        if (auto display = support::jsonText(support::jsonMember(*model, "display_name"))) {
            name = std::move(*display);
        } else if (auto id = support::jsonText(support::jsonMember(*model, "id"))) {
            name = std::move(*id);
        }
    }
    // Filtering comes before the cut, so dropped characters do not use up the 15. Trimming comes
    // last because the cut can leave a space at the end: a name with a space as its 15th character
    // keeps 14.
    const auto kept = model::keepNameCharacters(name, U" .-");
    const auto trimmed = model::trimSpacesAndTabs(model::firstCharacters(kept, kScopedNameLimit));
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

// Whole seconds, truncated toward zero; times from texts are not range-checked, so clamp.
std::int64_t wholeSeconds(double seconds) {
    // Just below the largest 64-bit value, about 9.223e18; converting a double beyond the range is
    // undefined behaviour.
    constexpr double kLimit = 9.2e18;
    return static_cast<std::int64_t>(std::clamp(seconds, -kLimit, kLimit));
}

}  // namespace

model::ProviderUsage parseClaudeLimits(const nlohmann::json& reply) {
    model::ProviderUsage usage;
    bool fiveSet = false;
    bool weekSet = false;

    const auto* limits = support::jsonMember(reply, "limits");
    // One element that is not an object rules out the whole list, and the separate members are
    // used instead.
    if (limits != nullptr && limits->is_array() &&
        std::all_of(limits->begin(), limits->end(), [](const auto& e) { return e.is_object(); })) {
        for (const auto& limit : *limits) {
            // A kind that is missing or not text becomes "", which matches no branch and is
            // skipped.
            const auto kind = support::jsonText(support::jsonMember(limit, "kind")).value_or("");
            if (kind == "weekly_scoped") {
                const auto window = windowFrom(limit, "percent");
                auto name = window ? scopedName(limit) : std::nullopt;
                if (name) {
                    const auto reset = window->reset;
                    // A limit counts as active unless the reply says false outright; an unknown
                    // reset time is stored as 0.
                    const auto* active = support::jsonMember(limit, "is_active");
                    usage.scoped.push_back(
                        {std::move(*name), *window->pct, reset ? wholeSeconds(*reset) : 0,
                         active == nullptr || !active->is_boolean() || active->get<bool>()});
                }
                continue;
            }
            // A model's own session or week is not the account's.
            if ((kind != "session" && kind != "weekly_all") || scopeModel(limit) != nullptr) {
                continue;
            }
            // The flags are set only for a window that could be read, so a list entry without a
            // usable percentage still lets the older member supply it. If a kind appears twice,
            // the later readable entry wins.
            if (const auto window = windowFrom(limit, "percent")) {
                if (kind == "session") {
                    usage.five = *window;
                    fiveSet = true;
                } else {
                    usage.week = *window;
                    weekSet = true;
                }
            }
        }
    }

    // The older reply form, for windows the list did not give.
    if (const auto* five = support::jsonMember(reply, "five_hour"); five && !fiveSet) {
        if (auto window = windowFrom(*five, "utilization")) {
            usage.five = *window;
        }
    }
    if (const auto* week = support::jsonMember(reply, "seven_day"); week && !weekSet) {
        if (auto window = windowFrom(*week, "utilization")) {
            usage.week = *window;
        }
    }
    // Today's reply names its per-model weeks by member; the list, when given, has them already.
    if (usage.scoped.empty()) {
        // Reached also when the list was there but gave no usable scoped entry. This form is
        // stored as active.
        for (const auto& [member, name] : kModelWeeks) {
            const auto* week = support::jsonMember(reply, member);
            if (week == nullptr || !week->is_object()) {
                continue;  // null while the plan has no such limit
            }
            if (const auto window = windowFrom(*week, "utilization")) {
                const auto reset = window->reset;
                usage.scoped.push_back(
                    {std::string(name), *window->pct, reset ? wholeSeconds(*reset) : 0, true});
            }
        }
    }
    return usage;
}

std::optional<std::string> claudePlanText(const nlohmann::json& document) {
    const auto section = oauthSection(document);
    // The tier is preferred; the subscription type is read only when the tier gives no text.
    auto tier = support::jsonText(support::jsonMember(section, "rateLimitTier"));
    if (!tier) {
        tier = support::jsonText(support::jsonMember(section, "subscriptionType"));
    }
    std::string text = tier.value_or("");
    // The prefix must go before the underscores become spaces, or it would no longer match.
    // "default_claude_max_20x" becomes "max_20x", then "max 20x", and is shown as "MAX 20X".
    replaceAll(text, "default_claude_", "");
    std::replace(text.begin(), text.end(), '_', ' ');
    const auto upper = model::caseMapped(model::trimSpacesAndTabs(text), true);
    // Cut last, so the limit applies to the text as shown; nothing left means no plan rather than
    // an empty one.
    const auto plan = model::firstCharacters(upper, kPlanLimit);
    if (plan.empty()) {
        return std::nullopt;
    }
    return std::string(plan);
}

}  // namespace nuvro::sources
