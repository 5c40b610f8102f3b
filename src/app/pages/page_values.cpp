/*
 * Converts usage figures, choices and colours into the values QML pages bind to, and reads numbers
 * coming back from QML. No state is kept: the caller passes `now`, and the texts and stale flags
 * are worked out for that moment. `usageValue` does the most, building one map per provider out of
 * the window maps `windowValue` makes.
 */
#include "app/pages/page_values.h"

#include "app/pages/qt_text.h"
#include "app/rules/figures.h"
#include "app/rules/format.h"
#include "app/rules/view_texts.h"

#include <QVariantMap>

#include <cstdio>

namespace nuvro::app {
namespace {

// A missing figure becomes an invalid QVariant rather than 0, so QML can tell unknown from unused.
QVariant optionalDouble(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant();
}

// `w` as it stands at `now` (a reset that passed already applied), named `name`.
QVariantMap windowValue(const model::UsageWindow& w, const std::string& name, double now) {
    return {{QStringLiteral("name"), qs(name)},
            {QStringLiteral("pct"), optionalDouble(w.pct)},
            {QStringLiteral("reset"), optionalDouble(w.reset)},
            {QStringLiteral("known"), w.pct.has_value()},
            {QStringLiteral("pctText"), qs(percentText(w.pct))},
            {QStringLiteral("resetText"), qs(windowResetText(w, now))},
            {QStringLiteral("waiting"), w.resetPassed.has_value()},
            {QStringLiteral("stale"), w.pct.has_value() && isStale(w, now)},
            {QStringLiteral("level"), qs(levelName(w.pct ? levelOf(*w.pct) : Level::calm))}};
}

}  // namespace

std::optional<double> numberFrom(const QVariant& value) {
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

QVariant usageValue(const std::optional<model::ProviderUsage>& usage, double now,
                    const std::array<std::optional<Pace>, 2>& paces) {
    if (!usage) {
        return {};
    }
    // Entries for both windows are put in first, so QML finds `five` and `week` even when
    // `shownWindows` leaves one out; the loop overwrites those it returns.
    QVariantMap windows{{QStringLiteral("five"),
                         windowValue({}, windowName(windowLength(WindowSlot::five, {})), now)},
                        {QStringLiteral("week"),
                         windowValue({}, windowName(windowLength(WindowSlot::week, {})), now)}};
    QVariantList scoped;
    for (const ShownWindow& shown : shownWindows(*usage, now)) {
        if (shown.slot != WindowSlot::scoped) {
            QVariantMap value = windowValue(shown.window, shown.name, now);
            // `paces` holds the five window at 0 and the week at 1.
            value[QStringLiteral("paceText")] =
                qs(paceText(paces[shown.slot == WindowSlot::week ? 1 : 0], now));
            // The slot's raw value has to equal the key looked up below, or the placeholder would
            // stay in the result.
            windows[QString::fromLatin1(rawValue(shown.slot))] = value;
        } else if (shown.active) {
            // A model limit that does not apply now is no figure the user can act on.
            scoped.append(windowValue(shown.window, shown.name, now));
        }
    }
    const auto plan = usage->planLabel();
    // The overall level follows the binding window alone, and is unknown without one. Its `pct` is
    // read unchecked, so `bindingWindow` must return only windows that have a figure.
    const auto binding = bindingWindow(*usage, now);
    return QVariantMap{
        {QStringLiteral("five"), windows.value(QStringLiteral("five"))},
        {QStringLiteral("week"), windows.value(QStringLiteral("week"))},
        {QStringLiteral("plan"), plan ? qs(*plan) : QString()},
        {QStringLiteral("scoped"), scoped},
        {QStringLiteral("source"), qs(usage->source)},
        {QStringLiteral("observed"), usage->observed},
        {QStringLiteral("freshness"), qs(freshnessText(*usage, now))},
        {QStringLiteral("stale"), allStale(*usage, now)},
        {QStringLiteral("level"),
         qs(levelName(binding ? levelOf(*binding->window.pct) : Level::unknown))},
    };
}

template <typename E, std::size_t N>
QVariantList choiceOptions(const std::array<E, N>& values) {
    QVariantList options;
    for (const auto value : values) {
        options.append(QVariantMap{{QStringLiteral("value"), qs(rawValue(value))},
                                   {QStringLiteral("label"), qs(label(value))}});
    }
    return options;
}
// The template's body is in this source file, so an array of another type needs its own
// instantiation here to link elsewhere.
template QVariantList choiceOptions(const decltype(kMenuShows)&);
template QVariantList choiceOptions(const decltype(kMenuNumbers)&);

QString swatchText(CaseColor color) {
    const Rgb c = swatch(color);
    // Room for "#", six digits and the terminator. The masks hold each channel to two digits, so
    // 255, 128, 0 gives "#ff8000".
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r & 0xff, c.g & 0xff, c.b & 0xff);
    return QString::fromLatin1(text);
}

}  // namespace nuvro::app
