#pragma once

#include "app/model/app_model.h"
#include "app/pages/about_page.h"
#include "app/pages/accounts_page.h"
#include "app/pages/device_settings_page.h"
#include "app/pages/general_page.h"
#include "app/pages/history_page.h"
#include "app/pages/popover_page.h"
#include "app/pages/settings_router.h"
#include "app/pages/welcome_page.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace nuvro::app {

/// What QML sees of the app: the singleton `App` of the module `Nuvro.App`, one typed page
/// object per screen over the one model. Views bind to its properties and call its pages'
/// commands; nothing else reaches them.
///
/// Thread safety: main thread only.
class App final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(nuvro::app::PopoverPage* popover READ popover CONSTANT)
    Q_PROPERTY(nuvro::app::GeneralPage* general READ general CONSTANT)
    Q_PROPERTY(nuvro::app::DeviceSettingsPage* device READ device CONSTANT)
    Q_PROPERTY(nuvro::app::AccountsPage* accounts READ accounts CONSTANT)
    Q_PROPERTY(nuvro::app::HistoryPage* history READ history CONSTANT)
    Q_PROPERTY(nuvro::app::AboutPage* about READ about CONSTANT)
    Q_PROPERTY(nuvro::app::WelcomePage* welcome READ welcome CONSTANT)
    /// The settings window's selected tab.
    Q_PROPERTY(nuvro::app::SettingsRouter* settings READ settings CONSTANT)
    /// A demo run: its figures and device are samples, and the views say so.
    Q_PROPERTY(bool demo READ demo CONSTANT)
    /// "NUVRO LINK 1.2.3", under the settings window's sidebar.
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)

public:
    /// `router` is the settings window's, which outlives the views; `model` likewise.
    App(AppModel& model, SettingsRouter& router, QObject* parent = nullptr);

    /// Makes `App` answer with this object in `engine`'s QML; before anything there loads.
    void attach(QQmlEngine& engine);
    /// The object attached to `engine` (QML's way to the singleton); null when none is.
    static App* create(QQmlEngine* engine, QJSEngine* scripts);

    PopoverPage* popover() { return &popover_; }
    GeneralPage* general() { return &general_; }
    DeviceSettingsPage* device() { return &device_; }
    AccountsPage* accounts() { return &accounts_; }
    HistoryPage* history() { return &history_; }
    AboutPage* about() { return &about_; }
    WelcomePage* welcome() { return &welcome_; }
    SettingsRouter* settings() { return &router_; }
    bool demo() const { return model_.demo(); }
    static QString versionLine();
    /// Where the History page reads its readings (`HistoryPage::Reader`); none leaves it empty.
    void setHistoryReader(HistoryPage::Reader reader) { history_.setReader(std::move(reader)); }

private:
    AppModel& model_;
    SettingsRouter& router_;
    PopoverPage popover_;
    GeneralPage general_;
    DeviceSettingsPage device_;
    AccountsPage accounts_;
    HistoryPage history_;
    AboutPage about_;
    WelcomePage welcome_;
};

}  // namespace nuvro::app
