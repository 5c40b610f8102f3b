#pragma once

#include "model/usage.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// The figures in Claude's usage reply and the plan in Claude Code's sign-in. Pure functions,
// safe from any thread.

namespace nuvro::sources {

/// The figures of a usage reply: `five`, `week` and `scoped` filled (percentages rounded to one
/// decimal, halves away from zero), `plan` absent, `source` empty, `observed` 0.
///
/// The "limits" list gives the windows first: its "session" and "weekly_all" elements for the
/// whole account (no model in their "scope") set the 5-hour and the weekly window, a later one
/// replacing an earlier one; elements scoped to one model never set them (their own session
/// figures belong to that model); "weekly_scoped" elements become the named model limits, active
/// unless their "is_active" is false. The "five_hour" and "seven_day" objects give a window the
/// list did not, and without the list "seven_day_opus" and "seven_day_sonnet" give the "Opus"
/// and "Sonnet" limits. A percentage that rounds
/// to no usable number leaves its window (or model limit) out. Members of the wrong kind are
/// ignored; a reply without figures gives empty windows.
model::ProviderUsage parseClaudeLimits(const nlohmann::json& reply);

/// The sign-in's plan text: "rateLimitTier", else "subscriptionType", without "default_claude_",
/// "_" as spaces, trimmed, upper case (full case mapping), at most 15 characters; absent when that
/// leaves nothing.
std::optional<std::string> claudePlanText(const nlohmann::json& document);

}  // namespace nuvro::sources
