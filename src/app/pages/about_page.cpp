/*
 * Feeds the About page from the model and passes its buttons back to it. The page stores no values
 * of its own: each getter reads the model afresh, and the model's signals, forwarded from the
 * constructor, tell QML when to read again.
 */
#include "app/pages/about_page.h"

#include "app/pages/qt_text.h"
#include "app/rules/account_texts.h"
#include "app/update/installer.h"

#include <QVariantMap>

namespace nuvro::app {

AboutPage::AboutPage(AppModel& model, QObject* parent) : QObject(parent), model_(model) {
    for (auto signal :
         {&AppModel::deviceChanged, &AppModel::lastUsageChanged, &AppModel::nowChanged}) {
        connect(&model_, signal, this, &AboutPage::factsChanged);
    }
    connect(&model_, &AppModel::updateChanged, this, &AboutPage::updateRowChanged);
}

QString AboutPage::title() {
    return qs(aboutTitle());
}

QString AboutPage::credits() {
    return qs(creditsLine());
}

QVariantList AboutPage::facts() const {
    QVariantList facts;
    for (const auto& fact :
         app::aboutFacts(appVersion(), model_.device(), model_.lastUsage(), model_.now())) {
        facts.append(QVariantMap{{QStringLiteral("label"), qs(fact.label)},
                                 {QStringLiteral("value"), qs(fact.value)},
                                 {QStringLiteral("note"), qs(fact.note)}});
    }
    return facts;
}

QVariant AboutPage::updateRow() const {
    const auto& update = model_.update();
    // Without an offered update the rule gets no version and empty notes, and it words the row for
    // that case too.
    const auto row = app::updateRow(update ? std::optional(update->version) : std::nullopt,
                                    update ? std::string_view(update->notes) : "");
    return QVariantMap{{QStringLiteral("detail"), qs(row.detail)},
                       {QStringLiteral("button"), qs(row.button)},
                       {QStringLiteral("kind"), qs(row.kind)}};
}

void AboutPage::updateAction() {
    // Tests the same optional that updateRow reads, so the button's action follows what the row
    // shows.
    if (model_.update()) {
        model_.openUpdate();
    } else {
        model_.checkForUpdate();
    }
}

void AboutPage::bringBackHelper() {
    model_.bringBackHelper();
    // The parked state is read through a hook and no model signal is connected for it, so QML
    // would keep the old value without this.
    emit helperParkedChanged();
}

}  // namespace nuvro::app
