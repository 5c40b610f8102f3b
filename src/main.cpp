#include "app/installer.h"
#include "app/lifecycle.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kHelp =
    "usage: nuvro-link [--headless] [--version] [--help]\n"
    "\n"
    "NUVRO Link streams your Claude and OpenAI plan usage to the NUVRO desk device.\n"
    "\n"
    "  --headless  run without any window: device link, usage sources, update check and\n"
    "              login item; the activity log is also printed to standard error\n"
    "  --version   print the version and quit\n"
    "  --help      print this text and quit\n"
    "\n"
    "Environment: NUVRO_PORT picks the device's serial port (for example a nuvro-sim link);\n"
    "CLAUDE_CONFIG_DIR and CODEX_HOME move the Claude Code and Codex folders.\n";

}  // namespace

int main(int argc, char** argv) {
    nuvro::app::LaunchOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("nuvro-link %s\n", nuvro::app::appVersion().c_str());
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--headless") == 0) {
            options.headless = true;
            continue;
        }
        std::fprintf(stderr, "nuvro-link: unknown option %s (try --help)\n", argv[i]);
        return 2;
    }
    // The tray and windows are not part of this build yet: every run is a headless run.
    options.headless = true;
    // Picture decoding wants a GUI application object; without windows it needs no display.
    if (options.headless && std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("NUVRO Link"));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    nuvro::app::Lifecycle lifecycle(options);
    return lifecycle.run();
}
