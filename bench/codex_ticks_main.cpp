// Runs Codex usage ticks on a corpus written by nuvro_codex_corpus so their instructions can be
// counted, a figure that does not move with the machine's load:
//   nuvro_codex_ticks CODEX_HOME ours|before|plain TICKS [unchanged|growing] [activity]
// The first tick (the one that fills the kept answers) is left out of the count. "growing"
// appends one tool output to the newest log before each tick, outside the counted calls, and
// cuts the log back at the end; "activity" leaves out the usage search. Count with
//   valgrind --tool=callgrind --toggle-collect='*countedTick*' nuvro_codex_ticks ...
// and read "Collected" in its summary: the instructions of TICKS ticks.

#include "codex_corpus.h"
#include "codex_ticks.h"
#include "sources/openai/openai_source.h"
#include "support/clock.h"
#include "support/settings_store.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace nuvro::bench {

// Not inlined, so callgrind can count exactly these calls.
[[gnu::noinline]] TickResult countedTick(Implementation implementation,
                                         sources::OpenAISource& source,
                                         const std::filesystem::path& codexHome, double now,
                                         bool withUsage) {
    return runTick(implementation, source, codexHome, now, withUsage);
}

}  // namespace nuvro::bench

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    using namespace nuvro;
    const auto implementation = argc >= 4 ? bench::implementationNamed(argv[2]) : std::nullopt;
    const std::string mode = argc >= 5 ? argv[4] : "unchanged";
    const bool withUsage = !(argc >= 6 && std::string(argv[5]) == "activity");
    if (!implementation || (mode != "unchanged" && mode != "growing")) {
        std::fprintf(stderr,
                     "usage: %s CODEX_HOME ours|before|plain TICKS [unchanged|growing] "
                     "[activity]\n",
                     argv[0]);
        return 2;
    }
    const fs::path codexHome = argv[1];
    const int ticks = std::stoi(argv[3]);
    support::Clock& clock = support::systemClock();
    support::SettingsStore settings(codexHome / "nuvro-ticks-settings.json");
    sources::OpenAISource source(sources::OpenAISourceConfig{
        .clock = clock,
        .settings = settings,
        .log = [](std::string) {},
        .codexHome = codexHome,
        .appVersion = "bench",
    });
    const auto newest = source.recentSessionLogs(1);
    if (newest.empty()) {
        std::fprintf(stderr, "no session logs below %s/sessions\n", codexHome.c_str());
        return 1;
    }
    const fs::path working = newest.front().path;
    const auto workingBytes = fs::file_size(working);
    const auto workingTime = fs::last_write_time(working);

    const bench::TickResult first =
        bench::runTick(*implementation, source, codexHome, clock.now(), withUsage);
    const auto before = source.counters();
    for (int i = 0; i < ticks; ++i) {
        if (mode == "growing") {
            bench::appendToolOutput(working, clock.now(), static_cast<std::uint32_t>(i));
        }
        bench::countedTick(*implementation, source, codexHome, clock.now(), withUsage);
    }
    const auto after = source.counters();
    fs::resize_file(working, workingBytes);
    fs::last_write_time(working, workingTime);
    std::printf(
        "%s, %d ticks, files %s: activity '%s'; kept searches: %llu read, %llu unchanged, "
        "%llu bytes read\n",
        bench::nameOf(*implementation), ticks, mode.c_str(), first.activity.c_str(),
        static_cast<unsigned long long>(after.tailsRead - before.tailsRead),
        static_cast<unsigned long long>(after.tailsUnchanged - before.tailsUnchanged),
        static_cast<unsigned long long>(after.bytesRead - before.bytesRead));
    return 0;
}
