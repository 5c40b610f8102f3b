#pragma once

#include "app/model/app_model.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace nuvro::app {

/// The Your NUVRO settings page (`App.device`): the device's state in words, how the user's own
/// NUVRO looks, the settings that live on the device and the device's actions.
///
/// Thread safety: main thread only.
class DeviceSettingsPage final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app")
    /// The heading: what is plugged in and how it is doing.
    Q_PROPERTY(QString sentence READ sentence NOTIFY sentenceChanged)
    /// Everything derived from the device: {facts: [{label, value, note, noteColor}] (three;
    /// noteColor names a palette colour), needsFirmware, settingsAvailable, nightText,
    /// nightStartText, nightEndText, nightStart, nightEnd, night, showHours, sound, faceDown,
    /// personality, bright (null without a status)}.
    Q_PROPERTY(QVariant state READ state NOTIFY deviceChanged)
    Q_PROPERTY(bool answering READ answering NOTIFY deviceChanged)
    /// "Update NUVRO to 0.5.4".
    Q_PROPERTY(QString firmwareHeading READ firmwareHeading CONSTANT)
    Q_PROPERTY(QString firmwareDetail READ firmwareDetail CONSTANT)
    Q_PROPERTY(QString editionDetail READ editionDetail CONSTANT)
    Q_PROPERTY(QString edition READ edition WRITE setEdition NOTIFY editionChanged)
    Q_PROPERTY(QString editionName READ editionName NOTIFY editionChanged)
    Q_PROPERTY(QVariantList editionOptions READ editionOptions CONSTANT)
    Q_PROPERTY(QString front READ front WRITE setFront NOTIFY frontChanged)
    /// A case colour's raw value, or "match" for a back like the front.
    Q_PROPERTY(QString back READ back WRITE setBack NOTIFY backChanged)
    /// The front colours offered, then the back's own: [{value, name, fill ("#rrggbb")}].
    Q_PROPERTY(QVariantList frontColors READ frontColors CONSTANT)
    Q_PROPERTY(QVariant backColor READ backColor CONSTANT)
    Q_PROPERTY(QVariantList personalityOptions READ personalityOptions CONSTANT)
    /// "00:00" to "23:00", the hour menus' entries.
    Q_PROPERTY(QStringList hourTexts READ hourTexts CONSTANT)
    /// The brightness the slider shows: the device's, except while the user holds the slider
    /// (a status reply never moves the handle under the finger) or a keyboard change rests.
    Q_PROPERTY(double brightness READ brightness NOTIFY brightnessChanged)
    Q_PROPERTY(bool brightnessHeld READ brightnessHeld NOTIFY brightnessChanged)

public:
    explicit DeviceSettingsPage(AppModel& model, QObject* parent = nullptr);

    QString sentence() const;
    QVariant state() const;
    bool answering() const { return model_.device().answering; }
    static QString firmwareHeading();
    static QString firmwareDetail();
    static QString editionDetail();
    QString edition() const;
    void setEdition(const QString& raw);
    QString editionName() const;
    static QVariantList editionOptions();
    QString front() const;
    void setFront(const QString& raw);
    QString back() const;
    void setBack(const QString& raw);
    static QVariantList frontColors();
    static QVariant backColor();
    static QVariantList personalityOptions();
    static QStringList hourTexts();
    double brightness() const { return brightness_; }
    bool brightnessHeld() const { return held_; }

    // The brightness slider. A drag commits once, on release; a change made without the pointer
    // (keys, assistive technology) commits once it has rested `kBrightnessSettle` seconds.
    /// The pointer took (true) or let go of (false) the slider; letting go commits.
    Q_INVOKABLE void holdBrightness(bool held);
    /// Where a held slider is; nothing is sent yet.
    Q_INVOKABLE void dragBrightness(double level);
    /// A change without the pointer. While the device's settings are not available it springs
    /// back.
    Q_INVOKABLE void changeBrightness(double level);
    /// An arrow key: five levels up or down, within the slider's range.
    Q_INVOKABLE void nudgeBrightness(int by);

    // The device's settings: each queues its line and mirrors the value at once, only while the
    // device has reported its settings (assistive technology can reach a dimmed control).
    Q_INVOKABLE void setBrightness(int level);
    Q_INVOKABLE void setNight(bool on);
    /// The night window's start or end hour; the other end stays.
    Q_INVOKABLE void setNightStart(int hour);
    Q_INVOKABLE void setNightEnd(int hour);
    Q_INVOKABLE void setPersonality(int index);
    Q_INVOKABLE void setSound(bool on);
    Q_INVOKABLE void setFaceDown(bool on);
    /// Plays a random gesture on the device and the 3D views; its name.
    Q_INVOKABLE QString sayHi() { return model_.sayHi(); }
    Q_INVOKABLE void resendIcons() { model_.resendIcons(); }
    Q_INVOKABLE void restartDevice() { model_.restartDevice(); }
    /// Opens the maker's setup page (firmware updates).
    Q_INVOKABLE void openSetup() { model_.openMakerPage("/setup"); }

signals:
    void brightnessChanged();
    void sentenceChanged();
    void deviceChanged();
    void editionChanged();
    void frontChanged();
    void backChanged();

private:
    bool settingsAvailable() const;
    /// Runs `change` only while the device has reported its settings.
    void whenAvailable(const std::function<void()>& change);
    void followDevice();
    void commitBrightness();
    AppModel& model_;
    double brightness_;
    bool held_ = false;
    QTimer settle_;
};

}  // namespace nuvro::app
