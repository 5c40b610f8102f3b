// One usage tick's Codex work (`codexActivity`, then `usageFromSessionLogs`, as the usage queue
// runs them) on generated session corpora, against the plain implementation in the same run.
// The "busy" corpora add large sessions at work right now, deep into long turns; on them a tick
// is measured with the files unchanged and with the newest one growing a little before each
// tick, also against the same searches without kept answers ("before"), and the activity search
// alone (what every tick asks when the live feed answers).
//
// Environment:
//   NUVRO_BENCH_LARGE=1  measure the large corpora (2,000 files / 2 GB, 20,000 files, 2,000
//                        files / 2 GB with busy sessions) instead of the small ones, which take
//                        a few seconds.
//   NUVRO_BENCH_DIR      where corpora are generated (default: a new folder in $TMPDIR or /tmp);
//                        they are removed at the end unless NUVRO_BENCH_KEEP=1.
//   NUVRO_BENCH_SEED     corpus seed (default 1).
//   NUVRO_BENCH_NOW      the corpus's "now", seconds since 1970 (default 1750000000).

#include "codex_baseline.h"
#include "codex_corpus.h"
#include "codex_ticks.h"
#include "sources/openai/openai_source.h"
#include "sources/openai/session_logs.h"
#include "support/settings_store.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nuvro::bench {
namespace {

namespace fs = std::filesystem;

// The usage tick comes every 15 s; the index walks the whole tree once per `fullWalkEvery`.
const double kTicksPerSafetyWalk = sources::SessionIndexOptions{}.fullWalkEvery / 15.0;

class FixedClock final : public support::Clock {
public:
    explicit FixedClock(double now) : now_(now) {}
    double now() const override { return now_; }
    double steadyNow() const override { return now_; }
    void sleepFor(double) override {}
    void waitUntil(std::condition_variable&, std::unique_lock<std::mutex>&, double) override {}

private:
    double now_;
};

struct Setup {
    std::string name;
    CorpusSpec spec;
    Corpus corpus;
    std::unique_ptr<FixedClock> clock;
    std::unique_ptr<support::SettingsStore> settings;
    std::unique_ptr<sources::OpenAISource> watching;  // list kept from notifications
    std::unique_ptr<sources::OpenAISource> walking;   // list walked on every call
    std::uint32_t serial = 0;
    std::uint64_t workingBytes = 0;
    fs::file_time_type workingTime;
};

std::string envOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

std::unique_ptr<sources::OpenAISource> makeSource(Setup& setup, bool watch) {
    return std::make_unique<sources::OpenAISource>(sources::OpenAISourceConfig{
        .clock = *setup.clock,
        .settings = *setup.settings,
        .log = [](std::string) {},
        .codexHome = setup.corpus.codexHome,
        .appVersion = "bench",
        .sessionIndex = {.watch = watch},
    });
}

void tick(sources::OpenAISource& source) {
    benchmark::DoNotOptimize(source.codexActivity());
    benchmark::DoNotOptimize(source.usageFromSessionLogs());
}

void tickBaseline(const Setup& setup) {
    benchmark::DoNotOptimize(baseline::codexActivity(setup.corpus.codexHome, setup.spec.now));
    benchmark::DoNotOptimize(
        baseline::usageFromSessionLogs(setup.corpus.codexHome, setup.spec.now));
}

// Codex keeps writing between ticks: one record lands in the working session before each tick.
// Every 64 ticks the file is cut back to its first length, so a long run does not measure an
// ever longer running turn.
void appendBetweenTicks(benchmark::State& state, Setup& setup) {
    state.PauseTiming();
    if (++setup.serial % 64 == 0) {
        fs::resize_file(setup.corpus.working, setup.workingBytes);
    } else {
        appendRateLimitRecord(setup.corpus.working, setup.spec.now, setup.serial);
    }
    state.ResumeTiming();
}

// Same answers as the plain implementation, and no search reads more than one block past the
// line it stops at. False (with a message) when either fails.
bool verify(Setup& setup) {
    const std::string activity = setup.watching->codexActivity();
    const auto usage = setup.watching->usageFromSessionLogs();
    const std::string plainActivity =
        baseline::codexActivity(setup.corpus.codexHome, setup.spec.now);
    const auto plainUsage = baseline::usageFromSessionLogs(setup.corpus.codexHome, setup.spec.now);
    if (activity != plainActivity || usage != plainUsage ||
        setup.walking->codexActivity() != activity ||
        setup.walking->usageFromSessionLogs() != usage) {
        std::printf("%s: RESULTS DIFFER: activity '%s' vs '%s', usage %s vs %s\n",
                    setup.name.c_str(), activity.c_str(), plainActivity.c_str(),
                    usage ? "present" : "absent", plainUsage ? "present" : "absent");
        return false;
    }
    std::uint64_t ours = 0, least = 0, plain = 0, worstExtra = 0;
    bool withinBlock = true;
    const auto check = [&](std::uint64_t read, std::uint64_t needed, std::uint64_t tail,
                           std::uint64_t size) {
        ours += read;
        least += needed;
        plain += std::min(tail, size);
        const std::uint64_t extra = read > needed ? read - needed : 0;
        worstExtra = std::max(worstExtra, extra);
        withinBlock = withinBlock && read >= needed &&
                      extra <= sources::BackwardLineReader::kDefaultBlockBytes;
    };
    for (const auto& file : setup.watching->recentSessionLogs(8)) {
        if (setup.spec.now - file.modified > 1800) {
            continue;
        }
        sources::TailScanCost cost;
        sources::activityLetter(file.path, setup.spec.now - file.modified,
                                sources::kActivityTailBytes, &cost);
        check(cost.bytesRead, baseline::activityDistance(file.path), sources::kActivityTailBytes,
              file.size);
    }
    for (const auto& file : setup.watching->recentSessionLogs(6)) {
        sources::TailScanCost cost;
        sources::lastRateLimitRecord(file.path, sources::kRateLimitTailBytes, &cost);
        check(cost.bytesRead, baseline::rateLimitDistance(file.path), sources::kRateLimitTailBytes,
              file.size);
    }
    std::printf(
        "%s: results equal (activity '%s'); bytes read per tick: %llu (least possible %llu, "
        "plain %llu); worst extra over one search %llu bytes: %s one block of %zu\n",
        setup.name.c_str(), activity.c_str(), static_cast<unsigned long long>(ours),
        static_cast<unsigned long long>(least), static_cast<unsigned long long>(plain),
        static_cast<unsigned long long>(worstExtra), withinBlock ? "within" : "NOT within",
        sources::BackwardLineReader::kDefaultBlockBytes);
    return withinBlock;
}

void registerAll(Setup& setup) {
    const std::string& n = setup.name;
    benchmark::RegisterBenchmark(("tick/ours/" + n).c_str(), [&setup](benchmark::State& state) {
        for (auto _ : state) {
            appendBetweenTicks(state, setup);
            tick(*setup.watching);
        }
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("tick/ours-walking/" + n).c_str(), [&setup](
                                                                         benchmark::State& state) {
        for (auto _ : state) {
            appendBetweenTicks(state, setup);
            tick(*setup.walking);
        }
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("tick/plain/" + n).c_str(), [&setup](benchmark::State& state) {
        for (auto _ : state) {
            appendBetweenTicks(state, setup);
            tickBaseline(setup);
        }
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("safety-walk/" + n).c_str(), [&setup](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(
                sources::walkSessionFiles(setup.corpus.codexHome / "sessions"));
        }
    })->Unit(benchmark::kMicrosecond);
}

// The working session as it was generated: length and modification time.
void restoreWorking(Setup& setup) {
    fs::resize_file(setup.corpus.working, setup.workingBytes);
    fs::last_write_time(setup.corpus.working, setup.workingTime);
}

TickResult busyTick(Implementation implementation, Setup& setup, bool withUsage) {
    return runTick(implementation, *setup.watching, setup.corpus.codexHome, setup.spec.now,
                   withUsage);
}

constexpr Implementation kImplementations[] = {Implementation::ours, Implementation::before,
                                               Implementation::plain};

std::string busyName(const char* work, Implementation implementation, const Setup& setup,
                     const char* files) {
    return std::string(work) + "/" + nameOf(implementation) + "/" + setup.name + "/" + files;
}

// On a busy corpus: every implementation, both searches or activity alone, files unchanged or
// the newest growing by one tool output before each tick. Each run starts from the corpus as
// generated, with one untimed tick to fill what is kept; a growing log is cut back every 64
// ticks, untimed, since Codex never shortens a log.
void registerBusy(Setup& setup) {
    for (const bool withUsage : {true, false}) {
        const char* work = withUsage ? "tick" : "activity";
        for (const Implementation implementation : kImplementations) {
            benchmark::RegisterBenchmark(
                busyName(work, implementation, setup, "unchanged").c_str(),
                [&setup, implementation, withUsage](benchmark::State& state) {
                    restoreWorking(setup);
                    busyTick(implementation, setup, withUsage);
                    for (auto _ : state) {
                        benchmark::DoNotOptimize(busyTick(implementation, setup, withUsage));
                    }
                })
                ->Unit(benchmark::kMicrosecond);
        }
        for (const Implementation implementation : kImplementations) {
            benchmark::RegisterBenchmark(
                busyName(work, implementation, setup, "growing").c_str(),
                [&setup, implementation, withUsage](benchmark::State& state) {
                    restoreWorking(setup);
                    busyTick(implementation, setup, withUsage);
                    for (auto _ : state) {
                        state.PauseTiming();
                        if (++setup.serial % 64 == 0) {
                            restoreWorking(setup);
                            busyTick(implementation, setup, withUsage);
                        }
                        appendToolOutput(setup.corpus.working, setup.spec.now, setup.serial);
                        state.ResumeTiming();
                        benchmark::DoNotOptimize(busyTick(implementation, setup, withUsage));
                    }
                    restoreWorking(setup);
                })
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::RegisterBenchmark(("safety-walk/" + setup.name).c_str(),
                                 [&setup](benchmark::State& state) {
                                     for (auto _ : state) {
                                         benchmark::DoNotOptimize(sources::walkSessionFiles(
                                             setup.corpus.codexHome / "sessions"));
                                     }
                                 })
        ->Unit(benchmark::kMicrosecond);
}

// The kept answers agree with the other implementations over unchanged and growing files, a
// tick over unchanged files reads nothing, and one after an append reads about what was
// appended. False (with a message) when not.
bool verifyKept(Setup& setup) {
    sources::OpenAISource& source = *setup.watching;
    const auto agree = [&] {
        const TickResult ours = busyTick(Implementation::ours, setup, true);
        return ours == busyTick(Implementation::before, setup, true) &&
               ours == busyTick(Implementation::plain, setup, true);
    };
    bool ok = agree();
    const auto first = source.counters();
    ok = agree() && ok;
    const auto unchanged = source.counters();
    std::uint64_t appended = 0, grownBytes = 0;
    for (int i = 0; i < 8; ++i) {
        const auto size = fs::file_size(setup.corpus.working);
        appendToolOutput(setup.corpus.working, setup.spec.now, ++setup.serial);
        appended += fs::file_size(setup.corpus.working) - size;
        const auto before = source.counters();
        ok = agree() && ok;
        grownBytes += source.counters().bytesRead - before.bytesRead;
    }
    restoreWorking(setup);
    const std::uint64_t unchangedBytes = unchanged.bytesRead - first.bytesRead;
    std::printf(
        "%s: kept answers %s; a tick over unchanged files read %llu bytes (%llu searches without "
        "a read); with %llu bytes appended over 8 ticks they read %llu bytes\n",
        setup.name.c_str(), ok ? "agree" : "DIFFER",
        static_cast<unsigned long long>(unchangedBytes),
        static_cast<unsigned long long>(unchanged.tailsUnchanged - first.tailsUnchanged),
        static_cast<unsigned long long>(appended), static_cast<unsigned long long>(grownBytes));
    return ok && unchangedBytes == 0;
}

// Keeps each run's time per iteration (seconds) by name, for the ratios printed at the end.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                seconds[run.benchmark_name()] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace
}  // namespace nuvro::bench

int main(int argc, char** argv) {
    using namespace nuvro::bench;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const bool large = envOr("NUVRO_BENCH_LARGE", "0") == "1";
    const bool keep = envOr("NUVRO_BENCH_KEEP", "0") == "1";
    const auto seed = static_cast<std::uint32_t>(std::stoul(envOr("NUVRO_BENCH_SEED", "1")));
    fs::path dir = envOr("NUVRO_BENCH_DIR", "");
    if (dir.empty()) {
        std::string pattern = (fs::temp_directory_path() / "nuvro-codex-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        dir = pattern;
    }
    // A fixed "now" (the sources read time only from the fixed clock) keeps every byte and file
    // time of a corpus the same from run to run.
    const double now = std::stod(envOr("NUVRO_BENCH_NOW", "1750000000"));

    std::vector<std::unique_ptr<Setup>> setups;
    const auto add = [&](std::string name, std::size_t files, std::uint64_t minBytes,
                         std::uint64_t maxBytes, std::uint64_t total, std::size_t busy = 0) {
        auto setup = std::make_unique<Setup>();
        setup->name = std::move(name);
        setup->spec = CorpusSpec{files, minBytes, maxBytes, total, seed, now, busy};
        setups.push_back(std::move(setup));
    };
    // Pairs of (fewer files, ten times the files): the second of each pair is the scaling check.
    // Then a corpus whose newest sessions are large and busy (three of 10 MB).
    if (large) {
        add("2000-files-2GB", 2000, 50'000, 50'000'000, 2'000'000'000);
        add("20000-files-1GB", 20000, 20'000, 500'000, 1'000'000'000);
        add("2000-files-2GB-busy", 2000, 50'000, 50'000'000, 2'000'000'000, 3);
    } else {
        add("200-files-100MB", 200, 50'000, 5'000'000, 100'000'000);
        add("2000-files-40MB", 2000, 10'000, 60'000, 40'000'000);
        add("200-files-100MB-busy", 200, 50'000, 5'000'000, 100'000'000, 3);
    }

    bool ok = true;
    for (auto& setup : setups) {
        const auto started = std::chrono::steady_clock::now();
        setup->corpus = generateCorpus(dir / setup->name, setup->spec);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("%s: generated %zu files, %.1f MB in %.1f s\n", setup->name.c_str(),
                    setup->corpus.files, static_cast<double>(setup->corpus.bytes) / 1e6, took);
        setup->workingBytes = fs::file_size(setup->corpus.working);
        setup->workingTime = fs::last_write_time(setup->corpus.working);
        setup->clock = std::make_unique<FixedClock>(now);
        setup->settings = std::make_unique<nuvro::support::SettingsStore>(dir / "settings.json");
        setup->watching = makeSource(*setup, true);
        setup->walking = makeSource(*setup, false);
        ok = verify(*setup) && ok;  // also the first (walking) tick of each source
        if (setup->spec.busyFiles > 0) {
            ok = verifyKept(*setup) && ok;
            registerBusy(*setup);
        } else {
            registerAll(*setup);
        }
    }
    std::fflush(stdout);

    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto time = [&](const std::string& what, const Setup& s) {
        const auto it = reporter.seconds.find(what + "/" + s.name);
        return it == reporter.seconds.end() ? 0.0 : it->second;
    };
    std::printf("\nratios (same run, warm cache)\n");
    for (const auto& s : setups) {
        const double ours = time("tick/ours", *s);
        const double walking = time("tick/ours-walking", *s);
        const double plain = time("tick/plain", *s);
        const double walk = time("safety-walk", *s);
        const double amortised = ours + walk / kTicksPerSafetyWalk;
        if (ours > 0 && plain > 0) {
            std::printf(
                "  %-18s plain/ours %7.1fx   plain/ours with safety walk amortised %6.1fx   "
                "plain/ours-walking %5.1fx\n",
                s->name.c_str(), plain / ours, amortised > 0 ? plain / amortised : 0,
                walking > 0 ? plain / walking : 0);
        }
    }
    for (const auto& s : setups) {
        if (s->spec.busyFiles == 0) {
            continue;
        }
        const double walk = time("safety-walk", *s) / kTicksPerSafetyWalk;
        bool met = true;
        for (const char* work : {"tick", "activity"}) {
            for (const char* files : {"unchanged", "growing"}) {
                const auto at = [&](Implementation implementation) {
                    const auto it =
                        reporter.seconds.find(busyName(work, implementation, *s, files));
                    return it == reporter.seconds.end() ? 0.0 : it->second;
                };
                const double ours = at(Implementation::ours);
                if (ours <= 0) {
                    continue;
                }
                const double plain = at(Implementation::plain) / ours;
                const double amortised = at(Implementation::plain) / (ours + walk);
                met = met && amortised >= 10;
                std::printf(
                    "  %-22s %-8s files %-9s plain/ours %7.1fx   with safety walk amortised "
                    "%6.1fx   before/ours %6.1fx\n",
                    s->name.c_str(), work, files, plain, amortised,
                    at(Implementation::before) / ours);
            }
        }
        std::printf(
            "  target: plain/ours >= 10 on %s (safety walk amortised, files unchanged "
            "and growing): %s\n",
            s->name.c_str(), met ? "met" : "MISSED");
    }
    if (setups.size() >= 2 && setups[0]->spec.busyFiles == 0 && setups[1]->spec.busyFiles == 0 &&
        time("tick/ours", *setups[0]) > 0 && time("tick/ours", *setups[1]) > 0) {
        const Setup& few = *setups[0];
        const Setup& many = *setups[1];
        const double scaling = time("tick/ours", many) / time("tick/ours", few);
        const double amortisedScaling =
            (time("tick/ours", many) + time("safety-walk", many) / kTicksPerSafetyWalk) /
            (time("tick/ours", few) + time("safety-walk", few) / kTicksPerSafetyWalk);
        std::printf("  ours %s / %s: %.2fx per tick, %.2fx with the safety walk amortised\n",
                    many.name.c_str(), few.name.c_str(), scaling, amortisedScaling);
        std::printf("  targets: plain/ours >= 10 on %s: %s; ten times the files within 2x: %s\n",
                    few.name.c_str(),
                    time("tick/plain", few) / time("tick/ours", few) >= 10 ? "met" : "MISSED",
                    scaling <= 2 ? "met" : "MISSED");
    }

    std::vector<std::string> written{"settings.json"};
    for (const auto& s : setups) {
        written.push_back(s->name);
    }
    setups.clear();
    if (!keep) {
        std::error_code ec;
        for (const std::string& name : written) {
            fs::remove_all(dir / name, ec);
        }
        if (envOr("NUVRO_BENCH_DIR", "").empty()) {
            fs::remove(dir, ec);
        }
    }
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
