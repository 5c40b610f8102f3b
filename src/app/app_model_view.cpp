// The model's view-facing side: texts and judgements derived from its state, so the views only
// bind to them.
#include "app/app_model.h"
#include "app/format.h"
#include "app/installer.h"
#include "app/qt_text.h"
#include "app/view_texts.h"

#include <QVariantMap>

#include <cstdio>

namespace nuvro::app {
namespace {

// A number from QML: absent for undefined, null and anything that is not a number.
std::optional<double> number(const QVariant& value) {
    // An invalid value is QML's undefined; a valid one can still hold null, hence both checks.
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    const auto type = value.metaType().id();
    if (type != QMetaType::Double && type != QMetaType::Int && type != QMetaType::LongLong &&
        type != QMetaType::Float && type != QMetaType::UInt && type != QMetaType::ULongLong) {
        return std::nullopt;
    }
    return value.toDouble();
}

// [{value, label}] for a picker, in the order it offers them.
template <typename E, std::size_t N>
QVariantList optionsOf(const std::array<E, N>& values) {
    QVariantList options;
    for (const auto value : values) {
        // Both calls are resolved by the type of the value, so an enum offered here needs its own
        // rawValue and label.
        options.append(QVariantMap{{QStringLiteral("value"), qs(rawValue(value))},
                                   {QStringLiteral("label"), qs(label(value))}});
    }
    return options;
}

}  // namespace

// Ties the signals of the state behind the two derived values to refreshDerived, then computes
// both once without a signal, so the first refresh has something to compare with. A second call
// would connect everything twice.
void AppModel::followDerived() {
    for (auto signal : {&AppModel::claudeChanged, &AppModel::openaiChanged,
                        &AppModel::deviceChanged, &AppModel::menuNumberChanged,
                        &AppModel::showClaudeChanged, &AppModel::showOpenAIChanged}) {
        connect(this, signal, this, &AppModel::refreshDerived);
    }
    menuFigure_ = menuWindow();
    statusLine_ = qs(app::statusLine(device_, menuFigure_));
}

// Recomputes both values after a change and signals only those that really differ, so bindings are
// not evaluated for nothing. The figure comes first because the status line is made from it.
void AppModel::refreshDerived() {
    if (auto figure = menuWindow(); figure != menuFigure_) {
        menuFigure_ = figure;
        emit menuFigureChanged();
    }
    if (auto line = qs(app::statusLine(device_, menuFigure_)); line != statusLine_) {
        statusLine_ = line;
        emit statusLineChanged();
    }
}

// Without a clock hook the time stays 0, and nowChanged is not sent for an unchanged time.
void AppModel::tickNow() {
    const double next = hooks_.now ? hooks_.now() : 0;
    if (next != now_) {
        now_ = next;
        emit nowChanged();
    }
}

// Without a figure QML gets an invalid value, which it sees as undefined. A figure without a reset
// time still has the "reset" key, with an invalid value under it.
QVariant AppModel::menuFigureVariant() const {
    if (!menuFigure_) {
        return {};
    }
    return QVariantMap{
        {QStringLiteral("pct"), menuFigure_->pct},
        {QStringLiteral("reset"), menuFigure_->reset ? QVariant(*menuFigure_->reset) : QVariant()},
        {QStringLiteral("level"), qs(app::levelName(levelOf(menuFigure_->pct)))},
    };
}

bool AppModel::deviceAsleepNow() const {
    return app::deviceAsleep(device_);
}

QVariant AppModel::batteryVariant() const {
    const auto view = app::batteryView(device_);
    if (!view) {
        return {};
    }
    return QVariantMap{{QStringLiteral("fill"), view->fill},
                       {QStringLiteral("text"), qs(view->text)},
                       {QStringLiteral("tone"), qs(view->tone)},
                       {QStringLiteral("charging"), view->charging},
                       {QStringLiteral("full"), view->full}};
}

QString AppModel::editionName() const {
    return qs(displayName(edition_));
}

QString AppModel::frontSwatch() const {
    const Rgb c = swatch(front_);
    // Eight characters hold "#", six hex digits and the closing null. The masks keep each part to
    // two digits: 255, 128, 0 gives "#ff8000".
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r & 0xff, c.g & 0xff, c.b & 0xff);
    return QString::fromLatin1(text);
}

QVariantList AppModel::menuShowsOptions() {
    return optionsOf(kMenuShows);
}

QVariantList AppModel::menuNumberOptions() {
    return optionsOf(kMenuNumbers);
}

QString AppModel::appVersionText() {
    return QString::fromStdString(appVersion());
}

// The fixed sentence covers two cases: no update is known, or the update came without notes.
QString AppModel::updateNote() const {
    if (!update_ || update_->notes.empty()) {
        return QStringLiteral("A newer version of NUVRO Link is ready on the NUVRO website.");
    }
    return qs(update_->notes);
}

// A value that is not a number is passed on as absent, so the formatter, not this method, words
// the missing figure.
QString AppModel::percentText(const QVariant& pct) const {
    return qs(app::percentText(number(pct)));
}

// The time is the caller's argument and not now_, so a binding is evaluated again only when what
// it passes changes.
QString AppModel::resetText(const QVariant& reset, double now) const {
    return qs(app::resetText(number(reset), now));
}

// Without a number the level is calm, so a missing figure never looks like a warning.
QString AppModel::levelName(const QVariant& pct) const {
    const auto value = number(pct);
    return qs(app::levelName(value ? levelOf(*value) : Level::calm));
}

QString AppModel::deviceDetail(double now) const {
    return qs(app::deviceDetail(device_, now));
}

// A text that names no known choice gives an empty label.
QString AppModel::menuNumberLabel(const QString& raw) const {
    const auto value = menuNumberFrom(raw.toStdString());
    return value ? qs(label(*value)) : QString();
}

}  // namespace nuvro::app
