/*
 * Turns the device's status into values for QML and sends the user's changes back through the
 * model. The getters for the device, the edition and the colours read the model afresh, and its
 * signals are passed on so that QML reads again. Brightness is different: the page keeps its own
 * level, which a drag or key press moves first and commitBrightness() sends later. held_ and the
 * settle timer mark the time in between, when followDevice() must not overwrite that level.
 * Setters for the settings on the device go through whenAvailable().
 */
#include "app/pages/device_settings_page.h"

#include "app/pages/page_values.h"
#include "app/pages/qt_text.h"
#include "app/rules/device_page.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace nuvro::app {
namespace {

QVariantMap colorEntry(CaseColor color) {
    return {{QStringLiteral("value"), qs(rawValue(color))},
            {QStringLiteral("name"), qs(capitalizedWords(rawValue(color)))},
            {QStringLiteral("fill"), swatchText(color)}};
}

}  // namespace

DeviceSettingsPage::DeviceSettingsPage(AppModel& model, QObject* parent)
    : QObject(parent),
      model_(model),
      brightness_(model.device().stat ? static_cast<double>(model.device().stat->bright)
                                      : kDefaultBrightness),
      settle_(this) {
    settle_.setObjectName(QStringLiteral("brightnessSettle"));
    // Single shot, and start() on a running timer begins the wait again, so a run of key presses
    // ends in one commit after the last of them.
    settle_.setSingleShot(true);
    settle_.setInterval(static_cast<int>(kBrightnessSettle * 1000));
    connect(&settle_, &QTimer::timeout, this, [this] {
        // The pointer may have taken the slider while the timer ran; its release then commits, so
        // the timeout must not send a level in mid-drag.
        if (!held_) {
            commitBrightness();
        }
    });
    // Connected before deviceChanged is passed on: slots run in the order of connection, so
    // brightness_ has caught up with the device when QML hears of the change.
    connect(&model_, &AppModel::deviceChanged, this, &DeviceSettingsPage::followDevice);
    connect(&model_, &AppModel::deviceChanged, this, &DeviceSettingsPage::deviceChanged);
    connect(&model_, &AppModel::deviceChanged, this, &DeviceSettingsPage::sentenceChanged);
    connect(&model_, &AppModel::editionChanged, this, &DeviceSettingsPage::sentenceChanged);
    connect(&model_, &AppModel::editionChanged, this, &DeviceSettingsPage::editionChanged);
    connect(&model_, &AppModel::frontChanged, this, &DeviceSettingsPage::frontChanged);
    connect(&model_, &AppModel::backChanged, this, &DeviceSettingsPage::backChanged);
}

QString DeviceSettingsPage::sentence() const {
    return qs(deviceSentence(model_.device(), model_.edition()));
}

QVariant DeviceSettingsPage::state() const {
    const auto& device = model_.device();
    QVariantList facts;
    for (const auto& fact : deviceFacts(device)) {
        facts.append(QVariantMap{{QStringLiteral("label"), qs(fact.label)},
                                 {QStringLiteral("value"), qs(fact.value)},
                                 {QStringLiteral("note"), qs(fact.note)},
                                 {QStringLiteral("noteColor"), qs(fact.noteColor)}});
    }
    const auto& stat = device.stat;
    // Without a status the switches show on and the personality cheeky, as the device starts.
    const model::DeviceStat s = stat ? *stat : model::defaultStat();
    // Without a status night reads true while showHours reads false, so the switch shows on but
    // the hours wait for a real status. faceDown is optional even within a status, and one that
    // lacks it also reads as on.
    return QVariantMap{
        {QStringLiteral("facts"), facts},
        {QStringLiteral("needsFirmware"), needsFirmware(device)},
        {QStringLiteral("settingsAvailable"), app::settingsAvailable(device)},
        {QStringLiteral("nightText"), qs(nightText(device))},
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
    };
}

QString DeviceSettingsPage::firmwareHeading() {
    return tr("Update NUVRO to %1").arg(qs(kExpectedFirmware));
}

QString DeviceSettingsPage::firmwareDetail() {
    return qs(firmwareCardDetail());
}

QString DeviceSettingsPage::editionDetail() {
    return qs(app::editionDetail());
}

QString DeviceSettingsPage::edition() const {
    return qs(rawValue(model_.edition()));
}

void DeviceSettingsPage::setEdition(const QString& raw) {
    if (const auto v = editionFrom(raw.toStdString())) {
        model_.setEdition(*v);
    }
}

QString DeviceSettingsPage::editionName() const {
    return qs(displayName(model_.edition()));
}

QVariantList DeviceSettingsPage::editionOptions() {
    QVariantList options;
    for (const auto edition : kEditions) {
        options.append(QVariantMap{{QStringLiteral("value"), qs(rawValue(edition))},
                                   {QStringLiteral("label"), qs(editionLabel(edition))}});
    }
    return options;
}

QString DeviceSettingsPage::front() const {
    return qs(rawValue(model_.front()));
}

void DeviceSettingsPage::setFront(const QString& raw) {
    if (const auto v = caseColorFrom(raw.toStdString())) {
        model_.setFront(*v);
    }
}

QString DeviceSettingsPage::back() const {
    const auto back = model_.back();
    // An empty back colour means the back follows the front; it travels to QML as "match", and
    // setBack() turns that word into an empty value again.
    return back ? qs(rawValue(*back)) : QStringLiteral("match");
}

void DeviceSettingsPage::setBack(const QString& raw) {
    if (raw == QStringLiteral("match")) {
        model_.setBack(std::nullopt);
    } else if (const auto v = caseColorFrom(raw.toStdString())) {
        model_.setBack(*v);
    }
}

QVariantList DeviceSettingsPage::frontColors() {
    return {colorEntry(CaseColor::terracotta), colorEntry(CaseColor::ember)};
}

QVariant DeviceSettingsPage::backColor() {
    return colorEntry(CaseColor::graphite);
}

QVariantList DeviceSettingsPage::personalityOptions() {
    QVariantList options;
    for (int index = 0; index < 3; ++index) {
        options.append(QVariantMap{{QStringLiteral("value"), index},
                                   {QStringLiteral("label"), qs(personalityLabel(index))}});
    }
    return options;
}

QStringList DeviceSettingsPage::hourTexts() {
    QStringList hours;
    for (int hour = 0; hour < 24; ++hour) {
        hours.append(qs(hourText(hour)));
    }
    return hours;
}

void DeviceSettingsPage::followDevice() {
    const auto& stat = model_.device().stat;
    // The level is left alone while the user holds the slider or a key change is still resting,
    // since a status from before the change would pull the handle back. Without a status the last
    // level stays, and an equal one sends no signal.
    if (held_ || settle_.isActive() || !stat || brightness_ == static_cast<double>(stat->bright)) {
        return;
    }
    brightness_ = static_cast<double>(stat->bright);
    emit brightnessChanged();
}

void DeviceSettingsPage::holdBrightness(bool held) {
    if (held == held_) {
        return;
    }
    held_ = held;
    emit brightnessChanged();
    // held_ is already false here: the commit can make the model report a change, and
    // followDevice() would skip it while the slider still counted as held.
    if (!held_) {
        commitBrightness();
    }
}

void DeviceSettingsPage::dragBrightness(double level) {
    // Moves count only between taking the slider and letting go; one that came after the release
    // would show a level that was not sent.
    if (held_ && level != brightness_) {
        brightness_ = level;
        emit brightnessChanged();
    }
}

void DeviceSettingsPage::changeBrightness(double level) {
    if (held_) {
        return;
    }
    if (!settingsAvailable()) {
        emit brightnessChanged();  // the slider springs back to what it showed
        return;
    }
    if (level != brightness_) {
        brightness_ = level;
        emit brightnessChanged();
        settle_.start();
    }
}

void DeviceSettingsPage::nudgeBrightness(int by) {
    // Clamped before changeBrightness() compares, so with the settings available a nudge at the
    // end of the range gives the same level and neither signals nor starts the timer.
    changeBrightness(std::clamp(brightness_ + by, static_cast<double>(kMinBrightness),
                                static_cast<double>(kMaxBrightness)));
}

void DeviceSettingsPage::commitBrightness() {
    // Stopped first, so that a pending timeout does not send the level a second time and
    // followDevice() is free to take the model's answer.
    settle_.stop();
    // The level sent is truncated toward zero, as the slider's value is.
    setBrightness(static_cast<int>(std::trunc(brightness_)));
}

bool DeviceSettingsPage::settingsAvailable() const {
    return app::settingsAvailable(model_.device());
}

// The change runs inside this call, so the lambdas may capture their arguments by reference. When
// the settings are not available it is dropped, not kept for later.
void DeviceSettingsPage::whenAvailable(const std::function<void()>& change) {
    if (settingsAvailable()) {
        change();
    }
}

void DeviceSettingsPage::setBrightness(int level) {
    whenAvailable([&] { model_.setBrightness(level); });
}

void DeviceSettingsPage::setNight(bool on) {
    whenAvailable([&] { model_.setNight(on); });
}

void DeviceSettingsPage::setNightStart(int hour) {
    // The model takes both hours together, so the other end is read from the status. The plain
    // dereference of stat rests on whenAvailable() having let the lambda run.
    whenAvailable(
        [&] { model_.setNightWindow(hour, static_cast<int>(model_.device().stat->nightEnd)); });
}

void DeviceSettingsPage::setNightEnd(int hour) {
    // With a window of 22 to 7, setNightEnd(8) passes 22 and 8.
    whenAvailable(
        [&] { model_.setNightWindow(static_cast<int>(model_.device().stat->nightStart), hour); });
}

void DeviceSettingsPage::setPersonality(int index) {
    whenAvailable([&] { model_.setPersonality(index); });
}

void DeviceSettingsPage::setSound(bool on) {
    whenAvailable([&] { model_.setSound(on); });
}

void DeviceSettingsPage::setFaceDown(bool on) {
    whenAvailable([&] { model_.setFaceDown(on); });
}

}  // namespace nuvro::app
