// The model's side of the "Your NUVRO" page: the device's texts and judgements in the shapes QML
// binds to (see device_page.h for the rules).
#include "app/app_model.h"
#include "app/device_page.h"
#include "app/qt_text.h"

#include <QVariantMap>

#include <cstdio>

namespace nuvro::app {
namespace {}  // namespace

QVariant AppModel::devicePageVariant() const {
    QVariantList facts;
    for (const auto& fact : deviceFacts(device_)) {
        facts.append(QVariantMap{{QStringLiteral("label"), qs(fact.label)},
                                 {QStringLiteral("value"), qs(fact.value)},
                                 {QStringLiteral("note"), qs(fact.note)},
                                 {QStringLiteral("noteColor"), qs(fact.noteColor)}});
    }
    const auto& stat = device_.stat;
    // Without a status the switches show on and the personality cheeky, as the device starts.
    const model::DeviceStat s = stat ? *stat : model::defaultStat();
    // Without a status "night" is true but "showHours" is false, so the switch shows on while the
    // hours stay hidden. "faceDown" can be absent even within a status and then also counts as on.
    // "bright" stays null rather than 0, which keeps an unknown brightness apart from a real level
    // of zero.
    return QVariantMap{
        {QStringLiteral("facts"), facts},
        {QStringLiteral("needsFirmware"), needsFirmware(device_)},
        {QStringLiteral("settingsAvailable"), settingsAvailable(device_)},
        {QStringLiteral("nightText"), qs(nightText(device_))},
        {QStringLiteral("nightStart"), static_cast<qlonglong>(s.nightStart)},
        {QStringLiteral("nightEnd"), static_cast<qlonglong>(s.nightEnd)},
        {QStringLiteral("nightStartText"), qs(hourText(s.nightStart))},
        {QStringLiteral("nightEndText"), qs(hourText(s.nightEnd))},
        {QStringLiteral("night"), stat ? stat->night : true},
        {QStringLiteral("showHours"), stat && stat->night},
        {QStringLiteral("sound"), stat ? stat->sound : true},
        {QStringLiteral("faceDown"), stat && stat->faceDown ? *stat->faceDown : true},
        {QStringLiteral("personality"), stat ? static_cast<int>(stat->personality) : 1},
        {QStringLiteral("bright"),
         stat ? QVariant(static_cast<qlonglong>(stat->bright)) : QVariant()},
        {QStringLiteral("expectedFirmware"), qs(kExpectedFirmware)},
        {QStringLiteral("firmwareDetail"), qs(firmwareCardDetail())},
        {QStringLiteral("editionDetail"), qs(editionDetail())},
    };
}

QVariantList AppModel::editionOptions() {
    QVariantList options;
    for (const auto edition : kEditions) {
        options.append(QVariantMap{{QStringLiteral("value"), qs(rawValue(edition))},
                                   {QStringLiteral("label"), qs(editionLabel(edition))}});
    }
    return options;
}

QVariantList AppModel::personalityOptions() {
    QVariantList options;
    // The loop index is both the option's value and the argument for its label, so the order here
    // fixes which number each personality has.
    for (int index = 0; index < 3; ++index) {
        options.append(QVariantMap{{QStringLiteral("value"), index},
                                   {QStringLiteral("label"), qs(personalityLabel(index))}});
    }
    return options;
}

QStringList AppModel::hourTexts() {
    QStringList hours;
    // Each entry's position equals its hour, so index 22 is the text for hour 22 and a menu can
    // use the index directly.
    for (int hour = 0; hour < 24; ++hour) {
        hours.append(qs(hourText(hour)));
    }
    return hours;
}

int AppModel::defaultBrightness() {
    return kDefaultBrightness;
}

QString AppModel::deviceSentence(const QVariant& device, const QString& edition) const {
    const QVariantMap map = device.toMap();
    // Just these two flags are carried over and the other fields keep their defaults; a sentence
    // that depended on another field would need it copied here. A null `device` or a missing key
    // reads as false.
    model::DeviceInfo info;
    info.connected = map.value(QStringLiteral("connected")).toBool();
    info.answering = map.value(QStringLiteral("answering")).toBool();
    // An unknown edition text falls back to the stored setting. `app::` reaches the free function
    // that this member's name hides.
    return qs(app::deviceSentence(info, editionFrom(edition.toStdString()).value_or(edition_)));
}

QString AppModel::swatchColor(const QString& raw) const {
    const auto color = caseColorFrom(raw.toStdString());
    if (!color) {
        return {};
    }
    const Rgb c = swatch(*color);
    // Room for "#", six digits and the closing null. The masks keep each channel to two digits:
    // 0x1ff would otherwise print three and push the last digit out of the buffer. Channels 255,
    // 128 and 0 give "#ff8000".
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r & 0xff, c.g & 0xff, c.b & 0xff);
    return QString::fromLatin1(text);
}

QString AppModel::colorName(const QString& raw) const {
    const auto color = caseColorFrom(raw.toStdString());
    return color ? qs(capitalizedWords(rawValue(*color))) : QString();
}

}  // namespace nuvro::app
