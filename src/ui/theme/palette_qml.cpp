#include "ui/theme/palette_qml.h"

#include <QQmlEngine>

#include <cmath>

namespace nuvro::ui {

QColor toQColor(palette::Color c) {
    QColor color(c.r, c.g, c.b);
    color.setAlphaF(static_cast<float>(c.alpha));
    return color;
}

void registerQmlTypes() {
    static const bool registered = [] {
        qmlRegisterSingletonType<PaletteQml>(
            "Nuvro.Theme", 1, 0, "Palette",
            [](QQmlEngine*, QJSEngine*) -> QObject* { return new PaletteQml(); });
        return true;
    }();
    (void)registered;
}

}  // namespace nuvro::ui
