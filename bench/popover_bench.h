#pragma once

#include "app/app_model.h"
#include "model/usage.h"
#include "support/settings_store.h"
#include "ui/menubar/popover_actions.h"

#include <QQmlContext>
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
    ui::PopoverActions actions{{}};
    QQmlEngine engine;

    explicit PopoverBench(app::TwinBridge* twin = nullptr) : model(settings, hooks(), twin) {
        const double now = static_cast<double>(std::time(nullptr));
        model::ProviderUsage usage;
        usage.five = {42, now + 7500};
        usage.week = {17, now + 4 * 86400};
        model.applyUsage({usage, usage, "wi", 1}, "", true, true, true, true);
        engine.rootContext()->setContextProperty(QStringLiteral("model"), &model);
        engine.rootContext()->setContextProperty(QStringLiteral("actions"), &actions);
    }

private:
    static app::AppModelHooks hooks() {
        app::AppModelHooks h;
        h.now = [] { return static_cast<double>(std::time(nullptr)); };
        return h;
    }
};

}  // namespace nuvro::bench
