// Writes a year of usage history for two providers into a file, as the app would have kept it:
// the live sources read every two minutes, figures that move on working days, flat ones at
// night and at weekends, each reading passed through the store's own rules of what is written.
//   history_year FILE [DAYS]     (DAYS 365 by default; 0 makes the schema and nothing else)
// Prints the rows written, the file's size, and what opening it (with its whole-file check)
// costs against opening an empty history, in the same run.
#include "history/history_rows.h"
#include "history/history_store.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>

namespace {

using nuvro::history::HistoryRow;
using nuvro::history::HistoryStore;
using nuvro::history::StoreConfig;
using nuvro::model::Provider;

constexpr std::int64_t kRead = 120;  // the live sources' pace
constexpr std::int64_t kDay = 86'400;

struct Window {
    Provider provider;
    std::string name;
    std::int64_t length;  // seconds
    double appetite;      // percent used per working hour
};

const Window kWindows[] = {
    {Provider::claude, "five", 5 * 3600, 14},
    {Provider::claude, "week", 7 * kDay, 0.9},
    {Provider::claude, "scoped:Sonnet", 7 * kDay, 0.5},
    {Provider::claude, "scoped:Opus", 7 * kDay, 0.3},
    {Provider::openai, "five", 5 * 3600, 9},
    {Provider::openai, "week", 7 * kDay, 0.6},
};

// Working hours on working days (1970-01-01 was a Thursday).
bool working(std::int64_t t) {
    const std::int64_t day = (t / kDay + 3) % 7;  // 0 Monday
    const std::int64_t hour = t % kDay / 3600;
    return day < 5 && hour >= 9 && hour < 18;
}

double milliseconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

// How long opening `file` takes (the first call of a run), the best of a few tries.
double openMs(const std::filesystem::path& file) {
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        HistoryStore store(StoreConfig{.file = file, .log = [](const std::string&) {}});
        const auto start = std::chrono::steady_clock::now();
        store.add({}, 1);  // opens, checks and migrates; writes nothing
        best = std::min(best, milliseconds(start));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: history_year FILE [DAYS]\n");
        return 2;
    }
    const std::filesystem::path file = argv[1];
    const int days = argc > 2 ? std::atoi(argv[2]) : 365;
    const std::int64_t end = std::time(nullptr) / kRead * kRead;
    const std::int64_t start = end - days * kDay;

    std::map<std::pair<Provider, std::string>, nuvro::history::LastWritten> last;
    std::map<std::string, double> used;  // percent so far in each window's current span
    std::size_t written = 0;
    {
        HistoryStore store(StoreConfig{.file = file});
        std::vector<HistoryRow> batch;
        store.add({}, static_cast<double>(start));
        for (std::int64_t t = start; t < end; t += kRead) {
            for (const Window& w : kWindows) {
                const std::int64_t spanStart = t / w.length * w.length;
                double& share = used[std::string(nuvro::model::rawValue(w.provider)) + w.name];
                if (t == spanStart) {
                    share = 0;
                }
                if (working(t)) {
                    share = std::min(100.0, share + w.appetite * kRead / 3600.0);
                }
                HistoryRow row{w.provider,           w.name, t, std::round(share * 10) / 10,
                               spanStart + w.length, "live"};
                const auto key = std::pair{w.provider, w.name};
                const auto found = last.find(key);
                const double now = static_cast<double>(t);
                if (nuvro::history::isDue(
                        found == last.end() ? std::nullopt : std::optional(found->second), row,
                        now)) {
                    last[key] = {row.percent, row.reset, row.observed, now};
                    batch.push_back(std::move(row));
                }
            }
            if (batch.size() >= 10'000 || t + kRead >= end) {
                written += batch.size();
                if (!store.add(batch, static_cast<double>(t))) {
                    std::fprintf(stderr, "history_year: cannot write %s\n", file.c_str());
                    return 1;
                }
                batch.clear();
            }
        }
    }
    const auto bytes = std::filesystem::file_size(file);
    std::printf("%d days: %zu rows, %.2f MB (%.1f bytes a row)\n", days, written, bytes / 1e6,
                written > 0 ? static_cast<double>(bytes) / static_cast<double>(written) : 0.0);

    // Opening runs the whole-file check: its cost against an empty history's, now.
    const std::filesystem::path empty = file.string() + ".empty";
    HistoryStore(StoreConfig{.file = empty}).add({}, 0);
    const double full = openMs(file);
    const double none = openMs(empty);
    std::printf("opening it: %.2f ms; an empty history: %.2f ms (%.1fx)\n", full, none,
                full / none);
    std::filesystem::remove(empty);
    return 0;
}
