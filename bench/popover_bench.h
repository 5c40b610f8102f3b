#pragma once

#include "app/model/app_model.h"
#include "app/pages/app_object.h"
#include "model/usage.h"
#include "support/settings_store.h"

#include <QQmlEngine>
#include <QTemporaryDir>

#include <ctime>

namespace nuvro::bench {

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
