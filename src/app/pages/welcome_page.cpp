/*
 * Builds the welcome window's whole content as one nested map from the model's current state and
 * the welcome rules. Seven model signals feed the single `contentChanged`, upon which QML reads
 * the map again from scratch. The tray hint stands apart, with its own flag and signal, because
 * the shell sets it rather than the model.
 */
#include "app/pages/welcome_page.h"

#include "app/pages/qt_text.h"
#include "app/rules/welcome_steps.h"

#include <QVariantList>
#include <QVariantMap>

namespace nuvro::app {
namespace {

// A step without a provider gets an empty string, so the key is present in every step's map.
QVariantMap stepMap(const WelcomeStep& step) {
    return QVariantMap{
        {QStringLiteral("number"), step.number},
        {QStringLiteral("done"), step.done},
        {QStringLiteral("active"), step.active},
        {QStringLiteral("title"), qs(step.title)},
        {QStringLiteral("subtitle"), qs(step.subtitle)},
        {QStringLiteral("button"), qs(step.button)},
        {QStringLiteral("buttonKind"), qs(step.buttonKind)},
        {QStringLiteral("provider"),
         step.provider ? qs(model::rawValue(*step.provider)) : QString()},
    };
}

}  // namespace

WelcomePage::WelcomePage(AppModel& model, QObject* parent) : QObject(parent), model_(model) {
    // These signals match the fields of `WelcomeInput`; a new field needs its signal here or the
    // window goes stale. The list compiles only while all of them have the same signature.
    for (auto signal :
         {&AppModel::deviceChanged, &AppModel::editionChanged, &AppModel::claudeChanged,
          &AppModel::openaiChanged, &AppModel::claudeConnChanged, &AppModel::openaiConnChanged,
          &AppModel::connectingChanged}) {
        QObject::connect(&model_, signal, this, &WelcomePage::contentChanged);
    }
}

QVariant WelcomePage::content() const {
    // Designated initializers must follow the order in which `WelcomeInput` declares its fields.
    const WelcomeInput input{
        .device = model_.device(),
        .edition = model_.edition(),
        .claude = model_.claude(),
        .openai = model_.openai(),
        .claudeConn = model_.claudeConn(),
        .openaiConn = model_.openaiConn(),
        .connecting = model_.connecting(),
    };
    QVariantList steps;
    for (const auto& step : welcomeSteps(input)) {
        steps.append(stepMap(step));
    }
    const auto footer = welcomeFooter(model_.claudeConn(), model_.openaiConn());
    return QVariantMap{
        {QStringLiteral("caption"), qs(usbCaption(model_.device()))},
        {QStringLiteral("steps"), steps},
        {QStringLiteral("footer"), QVariantMap{{QStringLiteral("label"), qs(footer.label)},
                                               {QStringLiteral("kind"), qs(footer.kind)}}},
    };
}

QString WelcomePage::editionName() const {
    return qs(displayName(model_.edition()));
}

QString WelcomePage::trayHint() const {
    return noTrayHint_ ? qs(app::noTrayHint()) : QString();
}

void WelcomePage::setNoTrayHint(bool on) {
    // Only a real change emits, so the shell may repeat the same value without making QML read
    // again.
    if (on != noTrayHint_) {
        noTrayHint_ = on;
        emit trayHintChanged();
    }
}

void WelcomePage::connect(const QString& provider) {
    // Text that names no provider ends here; a match goes straight to the model, without a hook as
    // in the popover.
    if (const auto which = model::providerFrom(provider.toStdString())) {
        model_.connectProvider(*which);
    }
}

}  // namespace nuvro::app
