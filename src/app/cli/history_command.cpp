/*
 * Turns the arguments of the history command into a request, reads the matching usage rows and
 * prints them as a table, JSON or CSV. Parsing touches no file: parseHistory walks the arguments,
 * hands the --since value to parseSince and stops at the first error with one line of text.
 * runHistory then fixes the start against the caller's `now`, has the reader fetch the rows and
 * passes them to one of three formatters, which build the whole output as a string before anything
 * is written. The helpers share no state, but local times depend on the process's time zone.
 */
#include "app/cli/history_command.h"

#include "history/history_reader.h"
#include "model/unicode_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <ctime>

namespace nuvro::app {
namespace {

// Caps both units of --since: 36,500 days, or 36,500 * 24 = 876,000 hours. Either count fits an
// int, but the longest span in seconds, 3,153,600,000, does not fit 32 signed bits, so parseSince
// multiplies in double.
constexpr std::int64_t kMostDays = 36'500;

// Digits only, whole, within [0, most]; absent otherwise.
std::optional<int> number(std::string_view text, int most) {
    int value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The sign needs its own test: from_chars reads "-0" as 0, which would pass the range check.
    // Trailing characters, as in "7x", leave `stop` short of `end`, and an overflow comes back as
    // an error. The empty test must stay ahead of front().
    if (text.empty() || error != std::errc() || stop != end || value < 0 || value > most ||
        text.front() == '+' || text.front() == '-') {
        return std::nullopt;
    }
    return value;
}

// The Gregorian rule: 2024 and 2000 are leap years, 2100 is not.
bool leapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, as it indexes the table unchecked.
int daysIn(int year, int month) {
    constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// "YYYY-MM-DD", then "THH:MM" or "THH:MM:SS" (or a space for the T), then an optional "Z".
std::optional<std::int64_t> isoTime(std::string_view text) {
    // The "Z" comes off before the length check, so a bare date takes it too: "2025-03-01Z" is
    // midnight UTC.
    const bool utc = !text.empty() && text.back() == 'Z';
    if (utc) {
        text.remove_suffix(1);
    }
    // Date, date with minutes, date with seconds: only these lengths pass, which keeps the fixed
    // positions read below inside the text.
    if (text.size() != 10 && text.size() != 16 && text.size() != 19) {
        return std::nullopt;
    }
    if (text[4] != '-' || text[7] != '-' ||
        (text.size() > 10 && ((text[10] != 'T' && text[10] != ' ') || text[13] != ':')) ||
        (text.size() > 16 && text[16] != ':')) {
        return std::nullopt;
    }
    const auto year = number(text.substr(0, 4), 9999);
    const auto month = number(text.substr(5, 2), 12);
    const auto day = number(text.substr(8, 2), 31);
    // A part the text leaves out counts as 0, so a bare date means midnight, while a part that is
    // there but unreadable is absent and refuses the whole text.
    const auto hour = text.size() > 10 ? number(text.substr(11, 2), 23) : std::optional(0);
    const auto minute = text.size() > 10 ? number(text.substr(14, 2), 59) : std::optional(0);
    const auto second = text.size() > 16 ? number(text.substr(17, 2), 59) : std::optional(0);
    // The order matters: daysIn runs only once year and month are known to be valid. "2025-02-29"
    // gets past the limit of 31 above and fails here against 28.
    if (!year || *year < 1970 || !month || *month < 1 || !day || *day < 1 ||
        *day > daysIn(*year, *month) || !hour || !minute || !second) {
        return std::nullopt;
    }
    std::tm fields{};
    // std::tm counts years from 1900 and months from 0, so 2025-03-01 is stored as 125, 2, 1.
    fields.tm_year = *year - 1900;
    fields.tm_mon = *month - 1;
    fields.tm_mday = *day;
    fields.tm_hour = *hour;
    fields.tm_min = *minute;
    fields.tm_sec = *second;
    fields.tm_isdst = -1;  // the zone's own rule for that day
    // "2025-03-01T12:00Z" gives 1740830400; without the "Z", a zone one hour ahead of UTC gives
    // 3600 less.
    return static_cast<std::int64_t>(utc ? ::timegm(&fields) : std::mktime(&fields));
}

std::string localTime(std::int64_t seconds) {
    const auto when = static_cast<std::time_t>(seconds);
    std::tm fields{};
    ::localtime_r(&when, &fields);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &fields);
    return text;
}

// The "Z" in the format is literal text, true only because gmtime_r fills the fields in UTC.
std::string utcTime(std::int64_t seconds) {
    const auto when = static_cast<std::time_t>(seconds);
    std::tm fields{};
    ::gmtime_r(&when, &fields);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &fields);
    return text;
}

// Rounds for the table only (42.26 shows as "42.3%"); JSON and CSV use numberText instead.
std::string percentText(double percent) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", percent);
    return text;
}

// The shortest text that reads back as the same number ("42.5", "100").
std::string numberText(double value) {
    return nlohmann::json(value).dump();
}

// Columns a cell takes, as characters people see (every cell but a model's name is ASCII).
std::size_t width(const std::string& text) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // for ASCII.
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? text.size() : model::graphemeClusters(text).size();
}

// A JSON string of `text` (invalid UTF-8 replaced).
std::string jsonString(const std::string& text) {
    // With the default strict handler, dump would throw on invalid UTF-8 and lose the whole
    // report.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string csvField(std::string_view text) {
    // Escaping comes first, so the quoting decision is made on the text that is really written.
    const std::string safe = model::escapeControls(text);
    if (safe.find_first_of(",\"\r\n") == std::string::npos) {
        return safe;
    }
    std::string quoted = "\"";
    // Quotes inside are doubled: a,b"c becomes "a,b""c".
    for (const char c : safe) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

}  // namespace

std::optional<HistorySince> parseSince(std::string_view text) {
    if (text.size() >= 2 && (text.back() == 'd' || text.back() == 'h')) {
        const bool days = text.back() == 'd';
        const auto count = number(text.substr(0, text.size() - 1),
                                  static_cast<int>(days ? kMostDays : kMostDays * 24));
        // A zero span is refused like an unreadable count; neither falls through to the date
        // forms, none of which ends in "d" or "h".
        if (!count || *count == 0) {
            return std::nullopt;
        }
        // "7d" gives 7 * 86,400 = 604,800 seconds, "12h" gives 43,200. `from` stays unset, which
        // is what makes HistorySince::at use `back`.
        return HistorySince{.back = *count * (days ? 86'400.0 : 3600.0)};
    }
    if (const auto at = isoTime(text)) {
        return HistorySince{.from = *at};
    }
    return std::nullopt;
}

std::variant<HistoryRequest, std::string> parseHistory(std::span<const std::string> args) {
    HistoryRequest request;
    std::optional<HistoryFormat> format;
    bool sinceGiven = false;
    bool providerGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "--name value" and "--name=value" alike.
        const auto value = [&](std::string_view name) -> std::optional<std::string> {
            // Takes the next argument whatever it looks like and moves `i` past it, so call this
            // once per option. "--since --json" therefore fails on "--json" as a date.
            if (arg == name && i + 1 < args.size()) {
                return args[++i];
            }
            // "--since=" yields an empty value rather than none, so it is reported as a bad value,
            // not a missing one.
            if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
                return arg.substr(name.size() + 1);
            }
            return std::nullopt;
        };
        if (arg == "--json" || arg == "--csv") {
            const HistoryFormat chosen = arg == "--json" ? HistoryFormat::json : HistoryFormat::csv;
            // Repeating the same format is harmless; only --json together with --csv is refused.
            if (format && *format != chosen) {
                return std::string("choose one output format: --json or --csv");
            }
            format = chosen;
        } else if (arg == "--since" || arg.starts_with("--since=")) {
            const auto text = value("--since");
            if (!text) {
                return std::string("--since needs a value: 7d, 30d or a date such as 2025-03-01");
            }
            const auto since = parseSince(*text);
            if (!since) {
                return "--since takes 7d, 30d, 12h or a date such as 2025-03-01, not " +
                       model::escapeControls(*text);
            }
            // Checked after the value itself, so a malformed second --since reports its own error
            // first. Even an identical repeat is refused.
            if (sinceGiven) {
                return std::string("--since is given twice");
            }
            sinceGiven = true;
            request.since = *since;
        } else if (arg == "--provider" || arg.starts_with("--provider=")) {
            const auto text = value("--provider");
            if (!text) {
                return std::string("--provider needs a value: claude or openai");
            }
            const auto provider = model::providerFrom(*text);
            if (!provider) {
                return "unknown provider " + model::escapeControls(*text) + " (claude or openai)";
            }
            if (providerGiven) {
                return std::string("--provider is given twice");
            }
            providerGiven = true;
            request.provider = provider;
        } else {
            return "unknown option " + model::escapeControls(arg) + " for history";
        }
    }
    request.format = format.value_or(HistoryFormat::text);
    return request;
}

std::string historyText(const std::vector<history::HistoryRow>& rows) {
    if (rows.empty()) {
        return {};
    }
    struct Line {
        std::array<std::string, 5> cells;
        std::array<std::size_t, 5> widths{};
    };
    // The headings are an ordinary first line, so they count towards the column widths.
    std::vector<Line> lines{{{"time", "provider", "window", "percent", "resets"}}};
    for (const auto& row : rows) {
        lines.push_back({{localTime(row.observed), std::string(model::rawValue(row.provider)),
                          model::escapeControls(row.window), percentText(row.percent),
                          row.reset ? localTime(*row.reset) : std::string("-")}});
    }
    std::array<std::size_t, 5> widths{};
    // Widths need a full pass before any output, since the last row may hold the widest cell. Each
    // cell's own width is kept so that it is measured once.
    for (auto& line : lines) {
        for (std::size_t c = 0; c < widths.size(); ++c) {
            line.widths[c] = width(line.cells[c]);
            widths[c] = std::max(widths[c], line.widths[c]);
        }
    }
    std::string out;
    for (const auto& line : lines) {
        for (std::size_t c = 0; c < widths.size(); ++c) {
            // Cannot wrap below zero, as widths[c] is the maximum over all lines. "42.5%" under
            // "percent" gets 7 - 5 = 2 spaces.
            const std::size_t pad = widths[c] - line.widths[c];
            // The percentages line up on the right, the rest on the left.
            if (c == 3) {
                out.append(pad, ' ').append(line.cells[c]);
            } else {
                out.append(line.cells[c]);
                // The last column gets no padding, so lines carry no trailing spaces.
                if (c + 1 < widths.size()) {
                    out.append(pad, ' ');
                }
            }
            out += c + 1 < widths.size() ? "  " : "\n";
        }
    }
    return out;
}

std::string historyJSON(const std::vector<history::HistoryRow>& rows) {
    // Written a row at a time, in the documented key order (a year's month is tens of
    // thousands of rows: building a JSON object for each costs more than the read).
    std::string out = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        // The separator goes before each row, which leaves no comma after the last one.
        out += i == 0 ? "\n" : ",\n";
        // The provider's raw value goes in unescaped, so it must never hold a quote or backslash;
        // window and source pass through jsonString.
        out += "{\"observed_at\":" + std::to_string(row.observed) + ",\"provider\":\"" +
               std::string(model::rawValue(row.provider)) +
               "\",\"window\":" + jsonString(row.window) +
               ",\"percent\":" + numberText(row.percent) +
               ",\"resetsAt\":" + (row.reset ? std::to_string(*row.reset) : "null") +
               ",\"source\":" + jsonString(row.source) + "}";
    }
    return out + (rows.empty() ? "]\n" : "\n]\n");
}

std::string historyCSV(const std::vector<history::HistoryRow>& rows) {
    // Written even when there are no rows, unlike the table's heading.
    std::string out = "time,provider,window,percent,reset,source\n";
    for (const auto& row : rows) {
        out += utcTime(row.observed) + "," + std::string(model::rawValue(row.provider)) + "," +
               csvField(row.window) + "," + numberText(row.percent) + "," +
               (row.reset ? utcTime(*row.reset) : std::string()) + "," + csvField(row.source) +
               "\n";
    }
    return out;
}

int runHistory(const HistoryRequest& request, const std::filesystem::path& file, double now,
               std::FILE* out, std::FILE* err) {
    history::HistoryReader reader(file);
    const auto rows = reader.read(request.since.at(now), request.provider);
    // Checked before anything is formatted, so a failed read leaves `out` untouched and is not
    // mistaken for an empty history.
    if (const auto& failure = reader.failure()) {
        const std::string text = "nuvro-link: cannot read the usage history " +
                                 model::escapeControls(file.string()) + ": " +
                                 model::escapeControls(failure->detail) + "\n";
        std::fputs(text.c_str(), err);
        return 1;
    }
    std::string text;
    // There is no default: a format added to the enum needs a case here, or nothing is printed.
    switch (request.format) {
        case HistoryFormat::text:
            text = historyText(rows);
            break;
        case HistoryFormat::json:
            text = historyJSON(rows);
            break;
        case HistoryFormat::csv:
            text = historyCSV(rows);
            break;
    }
    // A reader that went away shows up as a failed write: nothing more to say.
    std::fwrite(text.data(), 1, text.size(), out);
    // Pushes the buffered text out before returning; the status stays 0 even if the write failed.
    std::fflush(out);
    return 0;
}

}  // namespace nuvro::app
