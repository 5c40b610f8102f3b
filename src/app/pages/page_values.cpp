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

QVariant connectionValue(const Connection& c) {
    return QVariantMap{{QStringLiteral("kind"), qs(kindName(c.kind))},
                       {QStringLiteral("text"), qs(c.text)}};
}

QVariant deviceValue(const model::DeviceInfo& device) {
    QVariantMap map{
        {QStringLiteral("connected"), device.connected},
        {QStringLiteral("answering"), device.answering},
        {QStringLiteral("port"), device.port ? QVariant(qs(*device.port)) : QVariant()},
        {QStringLiteral("firmware"), device.firmware ? QVariant(qs(*device.firmware)) : QVariant()},
        {QStringLiteral("hasBattery"), device.hasBattery},
        {QStringLiteral("lastReply"), optionalDouble(device.lastReply)},
    };
    if (device.stat) {
        const auto& s = *device.stat;
        map.insert(
            QStringLiteral("stat"),
            QVariantMap{
                {QStringLiteral("hasBattery"), s.hasBattery},
                {QStringLiteral("pct"), s.pct},
                {QStringLiteral("charging"), s.charging},
                {QStringLiteral("usb"), s.usb},
                {QStringLiteral("full"), s.full},
                {QStringLiteral("hours"), s.hours},
                {QStringLiteral("health"), static_cast<qlonglong>(s.health)},
                {QStringLiteral("cycles"), s.cycles},
                {QStringLiteral("bright"), static_cast<qlonglong>(s.bright)},
                {QStringLiteral("night"), s.night},
                {QStringLiteral("nightStart"), static_cast<qlonglong>(s.nightStart)},
                {QStringLiteral("nightEnd"), static_cast<qlonglong>(s.nightEnd)},
                {QStringLiteral("sound"), s.sound},
                {QStringLiteral("personality"), static_cast<qlonglong>(s.personality)},
                {QStringLiteral("standby"), static_cast<qlonglong>(s.standby)},
                {QStringLiteral("screen"), qs(s.screen)},
                {QStringLiteral("mood"), qs(s.mood)},
                {QStringLiteral("faceDown"), s.faceDown ? QVariant(*s.faceDown) : QVariant()},
                {QStringLiteral("board"), s.board ? QVariant(qs(*s.board)) : QVariant()},
            });
    }
    return map;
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
