#include <cstdio>
#include <cstring>

#include "build_info.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("nuvro-link %s\n", NUVRO_FULL_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: nuvro-link [--version] [--help]\n");
            return 0;
        }
        std::fprintf(stderr, "nuvro-link: unknown option %s (try --help)\n", argv[i]);
        return 2;
    }
    std::printf("nuvro-link %s: the tray app is not built yet; try --version\n",
                NUVRO_FULL_VERSION);
    return 0;
}
