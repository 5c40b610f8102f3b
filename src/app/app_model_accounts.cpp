// The model's side of the Accounts and About settings pages: the texts and rules of
// account_texts.h over the model's state.
#include "app/account_texts.h"
#include "app/app_model.h"
#include "app/installer.h"
#include "app/qt_text.h"

#include <QVariantList>
#include <QVariantMap>

namespace nuvro::app {
namespace {}  // namespace

QString AppModel::signInText() {
    return qs(signInParagraph());
}

QString AppModel::aboutTitleText() {
    return qs(aboutTitle());
}

QString AppModel::creditsText() {
    return qs(creditsLine());
}

// With no release held, the rule gets no version at all plus empty notes, so a release that merely
// lacks notes still differs from having none. The notes are passed as a view into `update_` rather
// than a copy.
QVariant AppModel::updateRowVariant() const {
    const auto row = app::updateRow(update_ ? std::optional(update_->version) : std::nullopt,
                                    update_ ? std::string_view(update_->notes) : "");
    return QVariantMap{{QStringLiteral("detail"), qs(row.detail)},
                       {QStringLiteral("button"), qs(row.button)},
                       {QStringLiteral("kind"), qs(row.kind)}};
}

QVariant AppModel::accountCard(const QString& provider) const {
    const auto which = model::providerFrom(provider.toStdString());
    if (!which) {
        return QVariantMap{};
    }
    // Whatever is not Claude is handled as OpenAI from here on, so another provider would need its
    // own branch for the show setting and the connection.
    const bool claude = *which == model::Provider::claude;
    const bool show = claude ? showClaude_ : showOpenAI_;
    const Connection& conn = claude ? claudeConn_ : openaiConn_;
    // The button is decided once, and its label, kind and action all derive from that one value,
    // so they cannot disagree.
    const auto button = accountButton(*which, show, conn, connecting_);
    QString action;
    // With no button the action stays empty, although "buttonKind" still reads "orange"; a view
    // has to go by the label or action to tell that there is none.
    if (button == AccountButton::reconnect) {
        action = QStringLiteral("reconnect");
    } else if (button != AccountButton::none) {
        action = QStringLiteral("connect");
    }
    return QVariantMap{
        {QStringLiteral("name"), qs(providerName(*which))},
        {QStringLiteral("status"), qs(connectionText(*which, conn, connecting_))},
        {QStringLiteral("selected"), accountSelected(show, conn)},
        {QStringLiteral("hasFigures"), conn.hasFigures()},
        {QStringLiteral("button"), qs(buttonLabel(button))},
        {QStringLiteral("buttonKind"),
         button == AccountButton::reconnect ? QStringLiteral("quiet") : QStringLiteral("orange")},
        {QStringLiteral("action"), action},
        {QStringLiteral("tooltip"), qs(showTooltip(*which, show))},
    };
}

QVariantList AppModel::aboutFacts(double now) const {
    QVariantList facts;
    // The `app::` prefix is required: inside this member the bare name finds the member itself,
    // which hides the free function.
    for (const auto& fact : app::aboutFacts(appVersion(), device_, lastUsage_, now)) {
        facts.append(QVariantMap{{QStringLiteral("label"), qs(fact.label)},
                                 {QStringLiteral("value"), qs(fact.value)},
                                 {QStringLiteral("note"), qs(fact.note)}});
    }
    return facts;
}

}  // namespace nuvro::app
