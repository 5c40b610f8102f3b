#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>
#include <string_view>

namespace nuvro::app {

/// The settings window's tabs, in sidebar order.
enum class SettingsTab { general, nuvro, accounts, history, about };
inline constexpr std::array kSettingsTabs = {SettingsTab::general, SettingsTab::nuvro,
                                             SettingsTab::accounts, SettingsTab::history,
                                             SettingsTab::about};

/// "general", "nuvro", "accounts", "history", "about".
std::string_view rawValue(SettingsTab tab);
std::optional<SettingsTab> settingsTabFrom(std::string_view raw);
/// "General", "Your NUVRO", "Accounts", "History", "About".
std::string_view title(SettingsTab tab);

/// The selected settings tab. One lives as long as the app (starting on `nuvro`), so the window
/// reopens where the user left it; the sidebar and `openSettings` write it.
///
/// Thread safety: main thread only.
class SettingsRouter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app")
    Q_PROPERTY(QString tab READ tabText WRITE setTabText NOTIFY tabChanged)
    /// [{value, title}] in sidebar order.
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)

public:
    explicit SettingsRouter(QObject* parent = nullptr) : QObject(parent) {}

    SettingsTab tab() const { return tab_; }
    void setTab(SettingsTab tab);

    QString tabText() const;
    /// Unknown raw values are ignored.
    void setTabText(const QString& raw);
    static QVariantList tabs();

signals:
    void tabChanged();

private:
    SettingsTab tab_ = SettingsTab::nuvro;
};

}  // namespace nuvro::app
