#pragma once

#include "app/model/app_model.h"
#include "app/rules/account_texts.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace nuvro::app {

/// The Accounts settings page (`App.accounts`): one card per provider and the paragraph on
/// sign-ins.
///
/// Thread safety: main thread only.
class AccountsPage final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app")
    /// A provider's card: {name, status, selected, hasFigures, shown, button, buttonKind,
    /// tooltip}; `button` is empty when the card offers none.
    Q_PROPERTY(QVariant claude READ claude NOTIFY claudeChanged)
    Q_PROPERTY(QVariant openai READ openai NOTIFY openaiChanged)
    Q_PROPERTY(QString signInText READ signInText CONSTANT)

public:
    explicit AccountsPage(AppModel& model, QObject* parent = nullptr);

    QVariant claude() const { return card(model::Provider::claude); }
    QVariant openai() const { return card(model::Provider::openai); }
    static QString signInText();

    /// What the card's button offers: connect, or for a refused Claude sign-in, renew it.
    /// "claude" or "openai"; anything else is ignored.
    Q_INVOKABLE void act(const QString& provider);
    /// Shows or hides the provider everywhere; the model polls again.
    Q_INVOKABLE void setShown(const QString& provider, bool on);

signals:
    void claudeChanged();
    void openaiChanged();

private:
    QVariant card(model::Provider provider) const;
    /// What the provider's card offers in its state.
    AccountButton button(model::Provider provider) const;
    AppModel& model_;
};

}  // namespace nuvro::app
