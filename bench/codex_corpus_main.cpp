// Writes one Codex corpus for inspection or other measurements:
//   nuvro_codex_corpus CODEX_HOME [FILES] [TOTAL_MB] [SEED] [MIN_KB] [MAX_KB] [BUSY]
// File times are placed relative to now; BUSY adds that many 10 MB sessions at work right now.

#include "codex_corpus.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s CODEX_HOME [FILES] [TOTAL_MB] [SEED] [MIN_KB] [MAX_KB] [BUSY]\n",
                     argv[0]);
        return 2;
    }
    const auto arg = [&](int i, unsigned long fallback) {
        return argc > i ? std::stoul(argv[i]) : fallback;
    };
    nuvro::bench::CorpusSpec spec;
    spec.files = arg(2, 200);
    spec.totalBytes = arg(3, 100) * 1'000'000ULL;
    spec.seed = static_cast<std::uint32_t>(arg(4, 1));
    spec.minFileBytes = arg(5, 50) * 1000ULL;
    spec.maxFileBytes = arg(6, 5000) * 1000ULL;
    spec.busyFiles = arg(7, 0);
    spec.now = std::floor(static_cast<double>(std::time(nullptr)));
    const auto corpus = nuvro::bench::generateCorpus(argv[1], spec);
    std::printf("%zu files, %.1f MB; working session: %s\n", corpus.files,
                static_cast<double>(corpus.bytes) / 1e6, corpus.working.c_str());
    return 0;
}
