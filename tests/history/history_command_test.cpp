// `nuvro-link history`: its arguments and its three forms.
#include "app/cli/history_command.h"

#include "app/cli/command_line.h"
#include "testing/scoped_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace nuvro::app {
namespace {

using history::HistoryRow;
using model::Provider;

// The fixed zone makes the local dates exact. 14:30:15 in July without a suffix is 1'752'582'615;
// with Z it is 7200 s later, because Berlin's summer clock runs two hours ahead of UTC.
TEST(HistorySince, ReadsSpansBackAndDatesInTheLocalZoneOrUtc) {
    const nuvro::testing::ScopedTimeZone zone("Europe/Berlin");
    struct Case {
        const char* text;
        std::optional<HistorySince> expected;
    };
    // A span is a plain number with d or h, so "7d" is 604'800 s back; signs, zero, a missing unit
    // and more than 36'500 days are refused. A date must exist in the calendar: 29 February passes
    // for 2024 and fails for 2025. An hour needs its minutes, 24:00 is not accepted, and neither
    // are dates before 1970.
    const Case cases[] = {
        {"7d", HistorySince{.back = 7 * 86'400.0}},
        {"30d", HistorySince{.back = 30 * 86'400.0}},
        {"12h", HistorySince{.back = 12 * 3600.0}},
        {"36500d", HistorySince{.back = 36'500 * 86'400.0}},
        // Berlin is an hour ahead of UTC in winter, two in summer.
        {"2025-01-15", HistorySince{.from = 1'736'895'600}},
        {"2025-07-15T14:30", HistorySince{.from = 1'752'582'600}},
        {"2025-07-15 14:30:15", HistorySince{.from = 1'752'582'615}},
        {"2025-07-15T14:30:15Z", HistorySince{.from = 1'752'589'815}},
        {"2024-02-29", HistorySince{.from = 1'709'161'200}},
        {"0d", std::nullopt},
        {"36501d", std::nullopt},
        {"-7d", std::nullopt},
        {"+7d", std::nullopt},
        {"7", std::nullopt},
        {"7w", std::nullopt},
        {"d", std::nullopt},
        {"2025-02-29", std::nullopt},
        {"2025-13-01", std::nullopt},
        {"2025-01-15T24:00", std::nullopt},
        {"2025-1-15", std::nullopt},
        {"2025-01-15T14", std::nullopt},
        {"1969-12-31", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseSince(c.text), c.expected) << c.text;
    }
    // A span is counted back from the time passed in, 10'000 - 3'600 = 6'400, while a fixed start
    // ignores that time.
    EXPECT_EQ(HistorySince{.back = 3600}.at(10'000), 6'400);
    EXPECT_EQ(HistorySince{.from = 5}.at(10'000), 5);
}

TEST(HistoryArguments, ParseIntoARequestOrAUsageError) {
    struct Case {
        std::vector<std::string> args;
        std::optional<HistoryRequest> expected;
        // Compared as a part of the message, so the rest of the wording is free. Rows that parse
        // leave it empty.
        const char* error = "";
    };
    // A value may follow its option or be joined by "=". Repeating --json is harmless, but a
    // second --since is an error, as is --json together with --csv. The date with Z is midnight
    // UTC, so this test needs no fixed zone. In the last row the message must show the control
    // bytes escaped, so that a bad argument cannot steer the terminal.
    const Case cases[] = {
        {{"history"}, HistoryRequest{}},
        {{"history", "--since", "30d", "--provider", "openai", "--csv"},
         HistoryRequest{.since = {.back = 30 * 86'400.0},
                        .provider = Provider::openai,
                        .format = HistoryFormat::csv}},
        {{"history", "--json", "--since=2025-03-01Z", "--provider=claude", "--json"},
         HistoryRequest{.since = {.from = 1'740'787'200},
                        .provider = Provider::claude,
                        .format = HistoryFormat::json}},
        {{"history", "--json", "--csv"}, std::nullopt, "choose one output format"},
        {{"history", "--since"}, std::nullopt, "--since needs a value"},
        {{"history", "--since", "soon"}, std::nullopt, "--since takes 7d, 30d"},
        {{"history", "--since", "7d", "--since", "1d"}, std::nullopt, "--since is given twice"},
        {{"history", "--provider", "gemini"}, std::nullopt, "unknown provider gemini"},
        {{"history", "--provider"}, std::nullopt, "--provider needs a value"},
        {{"history", "--watch"}, std::nullopt, "unknown option --watch for history"},
        {{"history", "--since", "\x1b]0;x\x07"}, std::nullopt, "not \\u001b]0;x\\u0007"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ASSERT_TRUE(isCommand(c.args));
        const auto parsed = parseCommand(c.args);
        if (c.expected) {
            // The streamed message is evaluated only when the assertion fails, which is when the
            // variant holds the error text; reading it on success would throw.
            ASSERT_TRUE(std::holds_alternative<CommandRequest>(parsed))
                << std::get<std::string>(parsed);
            const auto& request = std::get<CommandRequest>(parsed);
            EXPECT_EQ(request.command, CommandRequest::Command::history);
            EXPECT_EQ(request.history, *c.expected);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
            EXPECT_NE(std::get<std::string>(parsed).find(c.error), std::string::npos)
                << std::get<std::string>(parsed);
        }
    }
}

// Each row has its own difficulty: a fractional percentage, then a name with a comma and quotes
// and no reset time, then a name with an escape sequence and a line break.
const std::vector<HistoryRow> kRows{
    {Provider::claude, "five", 1'740'830'400, 42.5, 1'740'841'200, "live"},
    {Provider::claude, "scoped:Sonnet, \"4\"", 1'740'830'400, 100, std::nullopt, "live"},
    {Provider::openai, "scoped:Evil\x1b]0;pwned\x07\nname", 1'740'834'000, 7, 1'741'000'000,
     "codex-logs"},
};

// Names are escaped before the columns are laid out: the third one takes 41 characters in its
// escaped form, and the percentages still line up. Times stop at the minute, so a reset at
// 11:06:40 reads 11:06.
TEST(HistoryForms, TheTableIsInLocalTimeAndEscapesOutsideText) {
    const nuvro::testing::ScopedTimeZone zone("UTC");
    EXPECT_EQ(
        historyText(kRows),
        "time              provider  window                                     percent  "
        "resets\n"
        "2025-03-01 12:00  claude    five                                         42.5%  "
        "2025-03-01 15:00\n"
        "2025-03-01 12:00  claude    scoped:Sonnet, \"4\"                          100.0%  -\n"
        "2025-03-01 13:00  openai    scoped:Evil\\u001b]0;pwned\\u0007\\u000aname     7.0%  "
        "2025-03-03 11:06\n");
    // No rows means no output at all, not even the header; the CSV form below keeps its header.
    EXPECT_EQ(historyText({}), "");
}

TEST(HistoryForms, CsvQuotesByRfc4180AndKeepsControlsOut) {
    EXPECT_EQ(historyCSV(kRows),
              "time,provider,window,percent,reset,source\n"
              "2025-03-01T12:00:00Z,claude,five,42.5,2025-03-01T15:00:00Z,live\n"
              "2025-03-01T12:00:00Z,claude,\"scoped:Sonnet, \"\"4\"\"\",100.0,,live\n"
              "2025-03-01T13:00:00Z,openai,scoped:Evil\\u001b]0;pwned\\u0007\\u000aname,7.0,"
              "2025-03-03T11:06:40Z,codex-logs\n");
    EXPECT_EQ(historyCSV({}), "time,provider,window,percent,reset,source\n");
}

TEST(HistoryForms, JsonIsOneArrayWithARowOnEachLine) {
    const std::string text = historyJSON(kRows);
    // Five line breaks: one after the opening bracket, one for each of the three rows and one
    // after the closing bracket.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << text;
    const auto parsed = nlohmann::json::parse(text);
    ASSERT_TRUE(parsed.is_array());
    ASSERT_EQ(parsed.size(), 3u);
    // Compares parsed values, so the order of the keys does not matter but their exact spelling
    // does.
    EXPECT_EQ(parsed[0], (nlohmann::json{{"observed_at", 1'740'830'400},
                                         {"provider", "claude"},
                                         {"window", "five"},
                                         {"percent", 42.5},
                                         {"resetsAt", 1'740'841'200},
                                         {"source", "live"}}));
    // A missing reset is written as null and the key stays, so each row has the same shape for a
    // reader.
    EXPECT_TRUE(parsed[1]["resetsAt"].is_null());
    // The name as it was, control characters and all: JSON escapes them itself.
    EXPECT_EQ(parsed[2]["window"], kRows[2].window);
    EXPECT_EQ(historyJSON({}), "[]\n");
}

}  // namespace
}  // namespace nuvro::app
