// nuvro-sim: the NUVRO device on a pseudo-terminal. See --help.

#include "sim/options.h"
#include "sim/simulator.h"
#include "sim/transcript.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) try {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto options = nuvro::sim::parseOptions(args);
    if (!options) {
        std::fprintf(stderr, "nuvro-sim: %s\n", options.error().c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(nuvro::sim::helpText().c_str(), stdout);
        return 0;
    }
    nuvro::sim::Transcript transcript(stdout, options->logFile);
    return nuvro::sim::runSimulator(*options, transcript);
} catch (const std::exception& e) {
    // Out of memory and the like: say so rather than abort without a word.
    std::fprintf(stderr, "nuvro-sim: %s\n", e.what());
    return 1;
}
