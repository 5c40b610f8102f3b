#pragma once

#include "history/history_rows.h"
#include "model/usage.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nuvro::app {

enum class HistoryFormat { text, json, csv };

/// Where a history's range starts: `back` seconds before now, or at `from` when that is set.
struct HistorySince {
    double back = 7 * 86'400.0;
    std::optional<std::int64_t> from;  ///< seconds since 1970

    /// The start at wall-clock `now`, seconds since 1970.
    double at(double now) const { return from ? static_cast<double>(*from) : now - back; }
    bool operator==(const HistorySince&) const = default;
};

/// `nuvro-link history [--since 7d|12h|DATE] [--provider claude|openai] [--json | --csv]`.
struct HistoryRequest {
    HistorySince since;                       ///< a week back unless asked
    std::optional<model::Provider> provider;  ///< both when absent
    HistoryFormat format = HistoryFormat::text;
    bool operator==(const HistoryRequest&) const = default;
};

/// The start `--since` names: "<N>d" or "<N>h" (N whole, at most 100 years' worth) back from
/// now, or "YYYY-MM-DD", "YYYY-MM-DDTHH:MM" or "YYYY-MM-DDTHH:MM:SS" (a space for the "T" too)
/// in local time, or in UTC with a "Z" after. Absent for anything else, an impossible date
/// included. Reads the time zone (`TZ`).
std::optional<HistorySince> parseSince(std::string_view text);

/// The request the arguments after "history" ask for, or a one-line error text for people.
std::variant<HistoryRequest, std::string> parseHistory(std::span<const std::string> args);

/// The rows as a table for people: time, provider, window, percent and reset, times in local
/// time; the window's text escaped for terminals. Nothing for no rows. Pure but for the zone.
std::string historyText(const std::vector<history::HistoryRow>& rows);
/// One JSON array, one row object a line: `observed_at`, `provider`, `window`, `percent`,
/// `resetsAt` (null when unknown) and `source`, times in seconds since 1970. "[]" for no rows.
std::string historyJSON(const std::vector<history::HistoryRow>& rows);
/// CSV: the header `time,provider,window,percent,reset,source`, then one line a row, times in
/// UTC as "2025-03-01T14:05:00Z" (reset empty when unknown), fields quoted by RFC 4180 and
/// control characters escaped; lines end in a line feed.
std::string historyCSV(const std::vector<history::HistoryRow>& rows);

/// Reads the usage history in `file` for `request` at wall-clock `now` and prints it to `out`.
/// Never writes or creates the file; a missing one is an empty history. The exit status: 0, or
/// 1 when the file cannot be read (the reason on `err`).
int runHistory(const HistoryRequest& request, const std::filesystem::path& file, double now,
               std::FILE* out, std::FILE* err);

}  // namespace nuvro::app
