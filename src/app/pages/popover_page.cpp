/*
 * Turns the model's state into values the popover's QML binds to, and its button presses into hook
 * calls. Getters keep no copy: they ask `model_` afresh on each read, and the constructor links
 * the model's signals to the page's own so that QML knows when to read again. A new property
 * therefore needs both a getter and a place in that wiring. Settings, help, quit and connect do
 * nothing until `setHooks` has supplied their functions.
 */
#include "app/pages/popover_page.h"

#include "app/pages/page_values.h"
#include "app/pages/qt_text.h"
#include "app/rules/format.h"
#include "app/rules/view_texts.h"
#include "support/callbacks.h"

#include <QCoreApplication>
#include <QVariantMap>

namespace nuvro::app {

PopoverPage::PopoverPage(AppModel& model, QObject* parent) : QObject(parent), model_(model) {
    // `QObject::connect` is spelled out because this class's own `connect` hides it. With `this`
    // as the receiver, Qt drops the links when the page is destroyed.
    auto follow = [this](auto signal, std::initializer_list<void (PopoverPage::*)()> mine) {
        for (auto changed : mine) {
            QObject::connect(&model_, signal, this, changed);
        }
    };
    follow(&AppModel::claudeChanged, {&PopoverPage::claudeChanged});
    follow(&AppModel::openaiChanged, {&PopoverPage::openaiChanged});
    // A clock tick announces only values computed from `now`; the battery is built from the device
    // alone, so `deviceChanged` is enough for it.
    follow(&AppModel::nowChanged, {&PopoverPage::claudeChanged, &PopoverPage::openaiChanged,
                                   &PopoverPage::deviceDetailChanged});
    follow(&AppModel::showClaudeChanged, {&PopoverPage::showsChanged});
    follow(&AppModel::showOpenAIChanged, {&PopoverPage::showsChanged});
    follow(&AppModel::connectingChanged, {&PopoverPage::connectingChanged});
    follow(&AppModel::statusLineChanged, {&PopoverPage::statusLineChanged});
    follow(&AppModel::deviceChanged,
           {&PopoverPage::deviceChanged, &PopoverPage::deviceDetailChanged});
    follow(&AppModel::editionChanged, {&PopoverPage::lookChanged});
    follow(&AppModel::frontChanged, {&PopoverPage::lookChanged});
    follow(&AppModel::updateChanged, {&PopoverPage::updateChanged});
}

QVariant PopoverPage::claude() const {
    // One clock reading serves both calls, so the figures and their paces describe the same
    // moment.
    const double now = model_.now();
    return usageValue(model_.claude(), now, model_.paces(model::Provider::claude, now));
}

QVariant PopoverPage::openai() const {
    const double now = model_.now();
    return usageValue(model_.openai(), now, model_.paces(model::Provider::openai, now));
}

QString PopoverPage::connecting() const {
    const auto provider = model_.connecting();
    return provider ? qs(model::rawValue(*provider)) : QString();
}

QString PopoverPage::statusLine() const {
    return qs(model_.statusLine());
}

bool PopoverPage::deviceAsleep() const {
    // Without `app::` the name would find this member function instead of the rule.
    return app::deviceAsleep(model_.device());
}

QString PopoverPage::deviceDetail() const {
    return qs(app::deviceDetail(model_.device(), model_.now()));
}

QVariant PopoverPage::battery() const {
    const auto view = app::batteryView(model_.device());
    if (!view) {
        return {};
    }
    return QVariantMap{{QStringLiteral("fill"), view->fill},
                       {QStringLiteral("text"), qs(view->text)},
                       {QStringLiteral("tone"), qs(view->tone)},
                       {QStringLiteral("charging"), view->charging},
                       {QStringLiteral("full"), view->full}};
}

QString PopoverPage::editionName() const {
    return qs(displayName(model_.edition()));
}

QString PopoverPage::frontSwatch() const {
    return swatchText(model_.front());
}

// Translations are looked up by context and source text, and the context here is "PopoverView",
// not the class name.
QString PopoverPage::updateButton() const {
    const auto& update = model_.update();
    return update
               ? QCoreApplication::translate("PopoverView", "Update to %1").arg(qs(update->version))
               : QString();
}

QString PopoverPage::updateNote() const {
    const auto& update = model_.update();
    // The fixed sentence is also returned while no update is offered; `updateButton` is empty
    // then.
    if (!update || update->notes.empty()) {
        return QStringLiteral("A newer version of NUVRO Link is ready on the NUVRO website.");
    }
    return qs(update->notes);
}

QString PopoverPage::percentText(const QVariant& pct) const {
    return qs(app::percentText(numberFrom(pct)));
}

void PopoverPage::settings() const {
    // An unset hook is an empty `std::function`, which throws `std::bad_function_call` when called
    // directly.
    support::callIfSet(hooks_.settings);
}

void PopoverPage::help() const {
    support::callIfSet(hooks_.help);
}

void PopoverPage::quit() const {
    support::callIfSet(hooks_.quit);
}

void PopoverPage::connect(const QString& provider) const {
    if (const auto which = model::providerFrom(provider.toStdString())) {
        support::callIfSet(hooks_.connect, *which);
    }
}

}  // namespace nuvro::app
