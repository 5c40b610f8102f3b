#pragma once

#include "app/model/app_model.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace nuvro::app {

/// The About settings page (`App.about`): the facts on the app and the device, the update row,
/// the maker's pages, the activity log and bringing the old helper back.
///
/// Thread safety: main thread only.
class AboutPage final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app")
    Q_PROPERTY(QString title READ title CONSTANT)
    /// [{label, value, note}] for App, Firmware and Synced; they follow the clock.
    Q_PROPERTY(QVariantList facts READ facts NOTIFY factsChanged)
    /// The Updates row {detail, button, kind}.
    Q_PROPERTY(QVariant updateRow READ updateRow NOTIFY updateRowChanged)
    /// The maker's website domain, e.g. "nuvro.example".
    Q_PROPERTY(QString makerDomain READ makerDomain CONSTANT)
    /// The old helper is parked (its file in the app's folder), so it can be brought back.
    Q_PROPERTY(bool helperParked READ helperParked NOTIFY helperParkedChanged)
    Q_PROPERTY(QString credits READ credits CONSTANT)

public:
    explicit AboutPage(AppModel& model, QObject* parent = nullptr);

    static QString title();
    QVariantList facts() const;
    QVariant updateRow() const;
    QString makerDomain() const { return model_.makerDomain(); }
    bool helperParked() const { return model_.helperParked(); }
    static QString credits();

    /// Opens the offered release's page, or looks for one when none is offered.
    Q_INVOKABLE void updateAction();
    Q_INVOKABLE void openWebsite() { model_.openMakerPage("/"); }
    Q_INVOKABLE void openSetup() { model_.openMakerPage("/setup"); }
    Q_INVOKABLE void revealLog() { model_.revealLog(); }
    /// Pauses the engine for good and puts the old helper back.
    Q_INVOKABLE void bringBackHelper();

signals:
    void factsChanged();
    void updateRowChanged();
    void helperParkedChanged();

private:
    AppModel& model_;
};

}  // namespace nuvro::app
