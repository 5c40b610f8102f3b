// The model's side of the welcome window: its texts and step states as QML values.
#include "app/app_model.h"
#include "app/qt_text.h"
#include "app/welcome_steps.h"

#include <QVariantList>
#include <QVariantMap>

namespace nuvro::app {
namespace {

// The keys are the names QML reads, so renaming one here breaks the views without a compile error.
// A step without a provider gets an empty string, which keeps the value a string in each case.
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

QVariant AppModel::welcome() const {
    // Designated initialisers must follow the order in which WelcomeInput declares its fields.
    const WelcomeInput input{
        .device = device_,
        .edition = edition_,
        .claude = claude_,
        .openai = openai_,
        .claudeConn = claudeConn_,
        .openaiConn = openaiConn_,
        .connecting = connecting_,
    };
    // The list is built anew on each call and keeps the order of welcomeSteps. QML holds a copy,
    // which does not follow later changes of the model.
    QVariantList steps;
    for (const auto& step : welcomeSteps(input)) {
        steps.append(stepMap(step));
    }
    const auto footer = welcomeFooter(claudeConn_, openaiConn_);
    return QVariantMap{
        {QStringLiteral("caption"), qs(usbCaption(device_))},
        {QStringLiteral("steps"), steps},
        {QStringLiteral("footer"), QVariantMap{{QStringLiteral("label"), qs(footer.label)},
                                               {QStringLiteral("kind"), qs(footer.kind)}}},
    };
}

// The field is set before the signal goes out, because a view reacting to it reads trayHint at
// once and must find the new state.
void AppModel::setNoTrayHint(bool on) {
    if (on != noTrayHint_) {
        noTrayHint_ = on;
        emit noTrayHintChanged();
    }
}

QString AppModel::trayHint() const {
    return noTrayHint_ ? qs(app::noTrayHint()) : QString();
}

}  // namespace nuvro::app
