/*
 * Ties the app's C++ object to the QML name App. attach() registers the types and stores this
 * object's pointer as a property of the engine; when QML first uses App, the engine calls
 * create(), which reads that pointer back. So attach() has to run first, and engines attached to
 * different objects each find their own.
 */
#include "app/pages/app_object.h"

#include "app/pages/qt_text.h"
#include "app/update/installer.h"

#include <QQmlEngine>

namespace nuvro::app {
namespace {

// Where an engine keeps the object its `App` stands for.
constexpr const char* kEngineProperty = "nuvroApp";

// The static local makes the registrations run once in the process, however many engines are
// attached.
void registerAppType() {
    static const bool registered = [] {
        qmlRegisterSingletonType<App>("Nuvro.App", 1, 0, "App", &App::create);
        const QString made = QStringLiteral("made by the app");
        qmlRegisterUncreatableType<PopoverPage>("Nuvro.App", 1, 0, "PopoverPage", made);
        qmlRegisterUncreatableType<GeneralPage>("Nuvro.App", 1, 0, "GeneralPage", made);
        qmlRegisterUncreatableType<DeviceSettingsPage>("Nuvro.App", 1, 0, "DeviceSettingsPage",
                                                       made);
        qmlRegisterUncreatableType<AccountsPage>("Nuvro.App", 1, 0, "AccountsPage", made);
        qmlRegisterUncreatableType<HistoryPage>("Nuvro.App", 1, 0, "HistoryPage", made);
        qmlRegisterUncreatableType<AboutPage>("Nuvro.App", 1, 0, "AboutPage", made);
        qmlRegisterUncreatableType<WelcomePage>("Nuvro.App", 1, 0, "WelcomePage", made);
        qmlRegisterUncreatableType<SettingsRouter>("Nuvro.App", 1, 0, "SettingsRouter", made);
        return true;
    }();
    (void)registered;
}

}  // namespace

// The pages are members as well as children of this object. As members they are destroyed before
// the QObject base deletes its remaining children, so none is deleted twice.
App::App(AppModel& model, SettingsRouter& router, QObject* parent)
    : QObject(parent),
      model_(model),
      router_(router),
      popover_(model, this),
      general_(model, this),
      device_(model, this),
      accounts_(model, this),
      history_(model, this),
      about_(model, this),
      welcome_(model, this) {}

App* App::create(QQmlEngine* engine, QJSEngine*) {
    // An engine without the property yields an invalid variant, which the cast turns into null.
    auto* app = qvariant_cast<App*>(engine->property(kEngineProperty));
    if (app != nullptr) {
        // The app owns it; the engine must not delete it when it goes.
        QQmlEngine::setObjectOwnership(app, QQmlEngine::CppOwnership);
    }
    return app;
}

void App::attach(QQmlEngine& engine) {
    registerAppType();
    engine.setProperty(kEngineProperty, QVariant::fromValue(this));
}

QString App::versionLine() {
    return QStringLiteral("NUVRO LINK ") + qs(appVersion());
}

}  // namespace nuvro::app
