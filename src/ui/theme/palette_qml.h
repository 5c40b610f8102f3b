/*
 * Carries the constants of palette.h into QML, so that views and C++ drawing code share one set of
 * colours. Each property reads through a getter that converts its constant with `toQColor`, and
 * the two invokable methods choose a colour from a text the view passes in. The object holds no
 * state of its own. `registerQmlTypes` must run before a view that imports the module is loaded.
 */
#pragma once

#include "ui/theme/palette.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace nuvro::ui {

// Red, green and blue run from 0 to 255 and alpha from 0 to 1: `line`, {255, 255, 255, 0.08},
// becomes white at 8 % opacity.
QColor toQColor(palette::Color c);

/// The palette for QML, registered as the singleton `Theme` of the module "Nuvro.Theme"
/// (`registerQmlTypes`). Every colour is a constant read from palette.h.
class PaletteQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(QColor bgDeep READ bgDeep CONSTANT)
    Q_PROPERTY(QColor bgPanel READ bgPanel CONSTANT)
    Q_PROPERTY(QColor bgCard READ bgCard CONSTANT)
    Q_PROPERTY(QColor line READ line CONSTANT)
    Q_PROPERTY(QColor lineStrong READ lineStrong CONSTANT)
    Q_PROPERTY(QColor wash READ wash CONSTANT)
    Q_PROPERTY(QColor ink READ ink CONSTANT)
    Q_PROPERTY(QColor ink70 READ ink70 CONSTANT)
    Q_PROPERTY(QColor ink55 READ ink55 CONSTANT)
    Q_PROPERTY(QColor ink42 READ ink42 CONSTANT)
    Q_PROPERTY(QColor orange READ orange CONSTANT)
    Q_PROPERTY(QColor orangeSoft READ orangeSoft CONSTANT)
    Q_PROPERTY(QColor onOrange READ onOrange CONSTANT)
    Q_PROPERTY(QColor peach READ peach CONSTANT)
    Q_PROPERTY(QColor red READ red CONSTANT)
    Q_PROPERTY(QColor amber READ amber CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor greenSoft READ greenSoft CONSTANT)
    Q_PROPERTY(QColor white7 READ white7 CONSTANT)
    Q_PROPERTY(QColor white11 READ white11 CONSTANT)
    Q_PROPERTY(QColor white12 READ white12 CONSTANT)
    Q_PROPERTY(QColor orangeHover READ orangeHover CONSTANT)
    Q_PROPERTY(QColor knobOn READ knobOn CONSTANT)
    Q_PROPERTY(QColor eyeGlow READ eyeGlow CONSTANT)
    Q_PROPERTY(QColor previewStrip READ previewStrip CONSTANT)

public:
    using QObject::QObject;
    // A new colour needs three matching entries: the constant in palette.h, a `Q_PROPERTY` above
    // and a getter here. The properties are CONSTANT and have no change signal, so bindings would
    // not follow a value that changed while the program runs.
    QColor bgDeep() const { return toQColor(palette::bgDeep); }
    QColor bgPanel() const { return toQColor(palette::bgPanel); }
    QColor bgCard() const { return toQColor(palette::bgCard); }
    QColor line() const { return toQColor(palette::line); }
    QColor lineStrong() const { return toQColor(palette::lineStrong); }
    QColor wash() const { return toQColor(palette::wash); }
    // The four inks share one RGB value, 247, 245, 241, and differ only in alpha: 1, 0.70, 0.55
    // and 0.42.
    QColor ink() const { return toQColor(palette::ink); }
    QColor ink70() const { return toQColor(palette::ink70); }
    QColor ink55() const { return toQColor(palette::ink55); }
    QColor ink42() const { return toQColor(palette::ink42); }
    QColor orange() const { return toQColor(palette::orange); }
    QColor orangeSoft() const { return toQColor(palette::orangeSoft); }
    QColor onOrange() const { return toQColor(palette::onOrange); }
    QColor peach() const { return toQColor(palette::peach); }
    // Also what `levelColor` gives for "red" and "limit", and `toneColor` for "low"; changing the
    // constant moves them all.
    QColor red() const { return toQColor(palette::red); }
    QColor amber() const { return toQColor(palette::amber); }
    QColor green() const { return toQColor(palette::green); }
    QColor greenSoft() const { return toQColor(palette::greenSoft); }
    // The number in these three names is the opacity in percent, so what shows depends on the
    // colour beneath.
    QColor white7() const { return toQColor(palette::white7); }
    QColor white11() const { return toQColor(palette::white11); }
    QColor white12() const { return toQColor(palette::white12); }
    QColor orangeHover() const { return toQColor(palette::orangeHover); }
    QColor knobOn() const { return toQColor(palette::knobOn); }
    QColor eyeGlow() const { return toQColor(palette::eyeGlow); }
    QColor previewStrip() const { return toQColor(palette::previewStrip); }

    /// A usage level's colour ("calm", "amber", "red" or "limit"); `calm` while calm.
    Q_INVOKABLE QColor levelColor(const QString& level, const QColor& calm) const;
    /// The battery badge's colour for its tone.
    Q_INVOKABLE QColor toneColor(const QString& tone) const;
};

/// Registers the QML types the views import ("Nuvro.Theme": `Theme`; "Nuvro.Twin":
/// `TwinView`). Once per process, before any QML engine loads a view; later calls do nothing.
void registerQmlTypes();

}  // namespace nuvro::ui
