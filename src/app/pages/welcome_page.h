#pragma once

#include "app/model/app_model.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace nuvro::app {

/// The welcome window (`App.welcome`).
///
/// Thread safety: main thread only.
class WelcomePage final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app")
    /// Everything the window shows: {caption, steps: [{number, done, active, title, subtitle,
    /// button ("" for none), buttonKind, provider ("claude", "openai" or "")}], footer: {label,
    /// kind ("orange" or "text")}}.
    Q_PROPERTY(QVariant content READ content NOTIFY contentChanged)
    Q_PROPERTY(QString editionName READ editionName NOTIFY contentChanged)
    /// The footer's line on getting a tray icon; empty when none is needed.
    Q_PROPERTY(QString trayHint READ trayHint NOTIFY trayHintChanged)

public:
    explicit WelcomePage(AppModel& model, QObject* parent = nullptr);

    QVariant content() const;
    QString editionName() const;
    QString trayHint() const;
    /// Set by the shell when the desktop has no tray host: the welcome then says how to get one.
    void setNoTrayHint(bool on);

    /// "claude" or "openai"; anything else is ignored.
    Q_INVOKABLE void connect(const QString& provider);

signals:
    void contentChanged();
    void trayHintChanged();

private:
    AppModel& model_;
    bool noTrayHint_ = false;
};

}  // namespace nuvro::app
