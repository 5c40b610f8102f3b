/*
 * Keeps the selected settings tab and translates between the enum, the raw text QML uses and the
 * sidebar titles. Text written by QML passes through `settingsTabFrom` and then `setTab`, the one
 * place that changes `tab_` and emits. `kSettingsTabs` drives both the lookup and the sidebar
 * list, so a new tab must be added there as well as in both switches.
 */
#include "app/pages/settings_router.h"

#include "app/pages/qt_text.h"

#include <QVariantMap>

namespace nuvro::app {

std::string_view rawValue(SettingsTab tab) {
    switch (tab) {
        case SettingsTab::general:
            return "general";
        case SettingsTab::nuvro:
            return "nuvro";
        case SettingsTab::accounts:
            return "accounts";
        case SettingsTab::history:
            return "history";
        case SettingsTab::about:
            return "about";
    }
    // Reached only by a value outside the enum; the fallback matches the router's starting tab.
    return "nuvro";
}

std::optional<SettingsTab> settingsTabFrom(std::string_view raw) {
    // Searching through `rawValue` keeps both directions in agreement. The match is exact:
    // "history" is found, "History" is not.
    for (const auto tab : kSettingsTabs) {
        if (rawValue(tab) == raw) {
            return tab;
        }
    }
    return std::nullopt;
}

std::string_view title(SettingsTab tab) {
    switch (tab) {
        case SettingsTab::general:
            return "General";
        case SettingsTab::nuvro:
            return "Your NUVRO";
        case SettingsTab::accounts:
            return "Accounts";
        case SettingsTab::history:
            return "History";
        case SettingsTab::about:
            return "About";
    }
    return "Your NUVRO";
}

void SettingsRouter::setTab(SettingsTab tab) {
    // Selecting the current tab again stays silent, and `tab_` is set before the signal so that
    // listeners read the new value.
    if (tab_ != tab) {
        tab_ = tab;
        emit tabChanged();
    }
}

QString SettingsRouter::tabText() const {
    return qs(rawValue(tab_));
}

void SettingsRouter::setTabText(const QString& raw) {
    if (const auto tab = settingsTabFrom(raw.toStdString())) {
        setTab(*tab);
    }
}

QVariantList SettingsRouter::tabs() {
    QVariantList list;
    for (const auto tab : kSettingsTabs) {
        list.append(QVariantMap{{QStringLiteral("value"), qs(rawValue(tab))},
                                {QStringLiteral("title"), qs(title(tab))}});
    }
    return list;
}

}  // namespace nuvro::app
