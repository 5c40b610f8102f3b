#include "app/pages/page_values.h"

#include "app/pages/qt_text.h"
#include "app/rules/format.h"
#include "app/rules/view_texts.h"

#include <QVariantMap>

#include <cstdio>

namespace nuvro::app {
namespace {

QVariant optionalDouble(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant();
}

QVariantMap windowValue(const model::UsageWindow& w, double now) {
    return {{QStringLiteral("pct"), optionalDouble(w.pct)},
            {QStringLiteral("reset"), optionalDouble(w.reset)},
            {QStringLiteral("known"), w.pct.has_value()},
            {QStringLiteral("pctText"), qs(percentText(w.pct))},
            {QStringLiteral("resetText"), qs(resetText(w.reset, now))},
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

QVariant usageValue(const std::optional<model::ProviderUsage>& usage, double now) {
    if (!usage) {
        return {};
    }
    QVariantList scoped;
    for (const auto& limit : usage->scoped) {
        scoped.append(QVariantMap{{QStringLiteral("name"), qs(limit.name)},
                                  {QStringLiteral("pct"), limit.pct},
                                  {QStringLiteral("reset"), static_cast<qlonglong>(limit.reset)}});
    }
    const auto plan = usage->planLabel();
    return QVariantMap{
        {QStringLiteral("five"), windowValue(usage->five, now)},
        {QStringLiteral("week"), windowValue(usage->week, now)},
        {QStringLiteral("plan"), plan ? qs(*plan) : QString()},
        {QStringLiteral("scoped"), scoped},
        {QStringLiteral("source"), qs(usage->source)},
        {QStringLiteral("observed"), usage->observed},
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
template QVariantList choiceOptions(const decltype(kMenuShows)&);
template QVariantList choiceOptions(const decltype(kMenuNumbers)&);

QString swatchText(CaseColor color) {
    const Rgb c = swatch(color);
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r & 0xff, c.g & 0xff, c.b & 0xff);
    return QString::fromLatin1(text);
}

}  // namespace nuvro::app
