/*
 * Turns palette colours into `QColor` for the views and registers the QML types they import.
 */
#include "ui/theme/palette_qml.h"

#include "app/rules/view_texts.h"
#include "ui/twin/twin_view.h"

#include <QQmlEngine>

#include <cmath>

namespace nuvro::ui {

QColor toQColor(palette::Color c) {
    QColor color(c.r, c.g, c.b);
    // Alpha is a fraction here, while the constructor's components run to 255.
    color.setAlphaF(static_cast<float>(c.alpha));
    return color;
}

QColor PaletteQml::levelColor(const QString& level, const QColor& calm) const {
    // Only these levels have a colour of their own; "calm", "unknown" or unrecognised text falls
    // through to the caller's `calm`.
    for (const auto l : {app::Level::amber, app::Level::red, app::Level::limit}) {
        if (level.toStdString() == app::levelName(l)) {
            return toQColor(*palette::levelColor(l));
        }
    }
    return calm;
}

QColor PaletteQml::toneColor(const QString& tone) const {
    return toQColor(palette::toneColor(tone.toStdString()));
}

void registerQmlTypes() {
    static const bool registered = [] {
        qmlRegisterSingletonType<PaletteQml>(
            "Nuvro.Theme", 1, 0, "Theme",
            [](QQmlEngine*, QJSEngine*) -> QObject* { return new PaletteQml(); });
        qmlRegisterType<TwinView>("Nuvro.Twin", 1, 0, "TwinView");
        return true;
    }();
    (void)registered;
}

}  // namespace nuvro::ui
