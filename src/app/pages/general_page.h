#pragma once

#include "app/model/app_model.h"

#include <QObject>
#include <QQmlPropertyMap>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace nuvro::app {

/// The General page's on/off settings as properties named by their keys ("notifyAt75", ...):
/// QML binds to them and writes them; a write stores the setting through the model, and the map
/// then shows what the model kept.
class SwitchMap final : public QQmlPropertyMap {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit SwitchMap(AppModel& model, QObject* parent = nullptr);

protected:
    QVariant updateValue(const QString& key, const QVariant& input) override;

private:
    void refresh();
    AppModel& model_;
};

/// The General settings page (`App.general`): the login item, what the menu bar shows and which
/// number, the menu-bar preview and the notification switches.
///
/// Thread safety: main thread only.
class GeneralPage final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app")
    Q_PROPERTY(
        bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(QString menuShows READ menuShows WRITE setMenuShows NOTIFY menuShowsChanged)
    Q_PROPERTY(QVariantList menuShowsOptions READ menuShowsOptions CONSTANT)
    Q_PROPERTY(QString menuNumber READ menuNumber WRITE setMenuNumber NOTIFY menuNumberChanged)
    Q_PROPERTY(QString menuNumberLabel READ menuNumberLabel NOTIFY menuNumberChanged)
    Q_PROPERTY(QVariantList menuNumberOptions READ menuNumberOptions CONSTANT)
    /// The preview: whether it shows the eyes and the figure, the figure's text and level.
    Q_PROPERTY(bool previewEyes READ previewEyes NOTIFY menuShowsChanged)
    Q_PROPERTY(bool previewFigure READ previewFigure NOTIFY menuShowsChanged)
    Q_PROPERTY(QString figureText READ figureText NOTIFY figureChanged)
    Q_PROPERTY(QString figureLevel READ figureLevel NOTIFY figureChanged)
    /// The notification switches, one property per row of `kGeneralSwitches`.
    Q_PROPERTY(QQmlPropertyMap* switches READ switches CONSTANT)

public:
    explicit GeneralPage(AppModel& model, QObject* parent = nullptr);

    bool launchAtLogin() const { return model_.launchAtLogin(); }
    /// The model registers or removes the login item and then reports what the system did.
    void setLaunchAtLogin(bool on) { model_.setLaunchAtLogin(on); }
    QString menuShows() const;
    /// Unknown raw values are ignored rather than stored.
    void setMenuShows(const QString& raw);
    static QVariantList menuShowsOptions();
    QString menuNumber() const;
    void setMenuNumber(const QString& raw);
    QString menuNumberLabel() const;
    static QVariantList menuNumberOptions();
    bool previewEyes() const { return model_.menuShows() != MenuShows::number; }
    bool previewFigure() const { return model_.menuShows() != MenuShows::eyes; }
    QString figureText() const;
    QString figureLevel() const;
    QQmlPropertyMap* switches() { return &switches_; }

signals:
    void launchAtLoginChanged();
    void menuShowsChanged();
    void menuNumberChanged();
    void figureChanged();

private:
    AppModel& model_;
    SwitchMap switches_;
};

}  // namespace nuvro::app
