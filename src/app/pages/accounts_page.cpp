/*
 * Builds what QML shows for each provider's card and passes the user's choices on to the model.
 * The page keeps no state of its own: card() reads the model afresh each time, and a change there
 * comes back as claudeChanged or openaiChanged, on which QML reads the card again. Button presses
 * and the show switch arrive as provider names and go on to the model.
 */
#include "app/pages/accounts_page.h"

#include "app/pages/qt_text.h"
#include "app/rules/account_texts.h"

#include <QVariantMap>

namespace nuvro::app {

AccountsPage::AccountsPage(AppModel& model, QObject* parent) : QObject(parent), model_(model) {
    // connectingChanged is in both lists because the connecting state feeds the status and the
    // button of either card; without it a card would keep showing its old button.
    for (auto signal : {&AppModel::claudeConnChanged, &AppModel::showClaudeChanged,
                        &AppModel::connectingChanged}) {
        connect(&model_, signal, this, &AccountsPage::claudeChanged);
    }
    for (auto signal : {&AppModel::openaiConnChanged, &AppModel::showOpenAIChanged,
                        &AppModel::connectingChanged}) {
        connect(&model_, signal, this, &AccountsPage::openaiChanged);
    }
}

QString AccountsPage::signInText() {
    return qs(signInParagraph());
}

AccountButton AccountsPage::button(model::Provider provider) const {
    const bool claude = provider == model::Provider::claude;
    return accountButton(provider, claude ? model_.showClaude() : model_.showOpenAI(),
                         claude ? model_.claudeConn() : model_.openaiConn(), model_.connecting());
}

QVariant AccountsPage::card(model::Provider provider) const {
    const bool claude = provider == model::Provider::claude;
    const bool show = claude ? model_.showClaude() : model_.showOpenAI();
    const Connection& conn = claude ? model_.claudeConn() : model_.openaiConn();
    const auto button = this->button(provider);
    return QVariantMap{
        {QStringLiteral("name"), qs(providerName(provider))},
        {QStringLiteral("status"), qs(connectionText(provider, conn, model_.connecting()))},
        {QStringLiteral("selected"), accountSelected(show, conn)},
        {QStringLiteral("hasFigures"), conn.hasFigures()},
        {QStringLiteral("shown"), show},
        {QStringLiteral("button"), qs(buttonLabel(button))},
        {QStringLiteral("buttonKind"),
         button == AccountButton::reconnect ? QStringLiteral("quiet") : QStringLiteral("orange")},
        {QStringLiteral("tooltip"), qs(showTooltip(provider, show))},
    };
}

void AccountsPage::act(const QString& provider) {
    const auto which = model::providerFrom(provider.toStdString());
    if (!which) {
        return;
    }
    // Worked out again from the model at the moment of the press, so the action fits the present
    // state even if the view has yet to redraw.
    const auto button = this->button(*which);
    if (button == AccountButton::reconnect) {
        model_.reconnectClaude();
    } else if (button != AccountButton::none) {
        model_.connectProvider(*which);
    }
}

void AccountsPage::setShown(const QString& provider, bool on) {
    const auto which = model::providerFrom(provider.toStdString());
    // An unknown name leaves which empty, and an empty optional equals neither provider, so
    // nothing is set.
    if (which == model::Provider::claude) {
        model_.setShowClaude(on);
    } else if (which == model::Provider::openai) {
        model_.setShowOpenAI(on);
    }
}

}  // namespace nuvro::app
