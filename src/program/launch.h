#pragma once

#include "app/demo/demo_run.h"
#include "app/lifecycle.h"

#include <memory>
#include <variant>

namespace nuvro::program {

/// What the command line asked a run of the app for.
struct Launch {
    app::LaunchOptions options;
    bool demo = false;
};

/// Reads the app's options (`--headless`, `--demo`); `--version` and `--help` are answered here.
/// An exit status when the program is done (0 after an answer, 2 for an unknown option, said on
/// standard error).
std::variant<Launch, int> parseLaunch(int argc, char** argv);

/// The whole `--help` text, commands included.
void printHelp();

/// A variable of the environment that is set and not empty.
bool envSet(const char* name);

/// Decides headless for a run without a display (neither DISPLAY nor WAYLAND_DISPLAY, nor a
/// platform chosen) or with one that cannot be reached, with the reason the log gives.
void headlessWithoutDisplay(Launch& launch);

/// For a demo: makes its private folder and confines every location (and the caches) to it,
/// before anything asks for a location. False, said on standard error, when it cannot.
bool prepareDemo(Launch& launch, std::unique_ptr<app::DemoFolder>& folder);

/// Runs the app without windows in a plain Qt core application: nothing of Qt's GUI is loaded.
int runHeadless(Launch launch, int argc, char** argv);

}  // namespace nuvro::program
