#pragma once

#include "app/model/app_model.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace nuvro::app {

/// The popover (`App.popover`): the figures of the providers the user shows, the device card,
/// the status line and the footer's commands.
///
/// Thread safety: main thread only.
class PopoverPage final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app")
    /// Figures by provider as `usageValue` gives them; null without any. They follow the clock.
    Q_PROPERTY(QVariant claude READ claude NOTIFY claudeChanged)
    Q_PROPERTY(QVariant openai READ openai NOTIFY openaiChanged)
    Q_PROPERTY(bool showClaude READ showClaude NOTIFY showsChanged)
    Q_PROPERTY(bool showOpenAI READ showOpenAI NOTIFY showsChanged)
    /// "claude" or "openai" while that connect flow runs, else empty.
    Q_PROPERTY(QString connecting READ connecting NOTIFY connectingChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusLineChanged)
    Q_PROPERTY(bool plugged READ plugged NOTIFY deviceChanged)
    Q_PROPERTY(bool deviceAsleep READ deviceAsleep NOTIFY deviceChanged)
    /// The device card's line under the name; it follows the clock.
    Q_PROPERTY(QString deviceDetail READ deviceDetail NOTIFY deviceDetailChanged)
    /// The battery badge {fill, text, tone, charging, full}, or null when none is shown.
    Q_PROPERTY(QVariant battery READ battery NOTIFY deviceChanged)
    Q_PROPERTY(QString editionName READ editionName NOTIFY lookChanged)
    Q_PROPERTY(QString frontSwatch READ frontSwatch NOTIFY lookChanged)
    /// "Update to 1.2.3" while a newer release is offered, else empty.
    Q_PROPERTY(QString updateButton READ updateButton NOTIFY updateChanged)
    /// The update button's tooltip: the release's notes, or a fixed sentence without any.
    Q_PROPERTY(QString updateNote READ updateNote NOTIFY updateChanged)

public:
    /// What the footer and the connect cards start; each may be left empty.
    struct Hooks {
        std::function<void()> settings;  ///< close the panel, open the settings on "Your NUVRO"
        std::function<void()> help;      ///< close the panel, open the maker's setup page
        std::function<void()> quit;
        std::function<void(model::Provider)> connect;
    };

    explicit PopoverPage(AppModel& model, QObject* parent = nullptr);
    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    QVariant claude() const;
    QVariant openai() const;
    bool showClaude() const { return model_.showClaude(); }
    bool showOpenAI() const { return model_.showOpenAI(); }
    QString connecting() const;
    QString statusLine() const;
    bool plugged() const { return model_.device().connected; }
    bool deviceAsleep() const;
    QString deviceDetail() const;
    QVariant battery() const;
    QString editionName() const;
    QString frontSwatch() const;
    QString updateButton() const;
    QString updateNote() const;

    /// A percentage as the cards write it (an animated figure passes through here).
    Q_INVOKABLE QString percentText(const QVariant& pct) const;
    Q_INVOKABLE void settings() const;
    Q_INVOKABLE void help() const;
    Q_INVOKABLE void quit() const;
    Q_INVOKABLE void openUpdate() const { model_.openUpdate(); }
    /// "claude" or "openai"; anything else is ignored.
    Q_INVOKABLE void connect(const QString& provider) const;

signals:
    void claudeChanged();
    void openaiChanged();
    void showsChanged();
    void connectingChanged();
    void statusLineChanged();
    void deviceChanged();
    void deviceDetailChanged();
    void lookChanged();
    void updateChanged();

private:
    AppModel& model_;
    Hooks hooks_;
};

}  // namespace nuvro::app
