#pragma once

#include "app/model/app_model.h"
#include "app/pages/app_object.h"
#include "model/usage.h"
#include "support/settings_store.h"

#include <QQmlEngine>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace nuvro::bench {

/// Views are drawn offscreen unless a display or a platform is given: before the application.
inline void offscreenWithoutDisplay() {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
}

/// The rounds a benchmark runs: its first argument, else `fallback`.
inline int roundsFrom(int argc, char** argv, int fallback) {
    return argc > 1 ? std::max(1, std::atoi(argv[1])) : fallback;
}

/// What the popover benchmarks show: a model in a scratch folder with figures for both
/// providers, and a QML engine whose views see it. `twin` may be null.
struct PopoverBench {
    QTemporaryDir dir;
    support::SettingsStore settings{(dir.path() + QStringLiteral("/s.json")).toStdString()};
    app::AppModel model;
    app::SettingsRouter router;
    app::App app{model, router};
    QQmlEngine engine;

    explicit PopoverBench(app::TwinBridge* twin = nullptr) : model(settings, hooks(), twin) {
        const double now = static_cast<double>(std::time(nullptr));
        model::ProviderUsage usage;
        usage.five = {42, now + 7500};
        usage.week = {17, now + 4 * 86400};
        model.applyUsage({usage, usage, "wi", 1}, "", true, true, true, true);
        app.attach(engine);
    }

private:
    static app::AppModelHooks hooks() {
        app::AppModelHooks h;
        h.now = [] { return static_cast<double>(std::time(nullptr)); };
        return h;
    }
};

}  // namespace nuvro::bench
