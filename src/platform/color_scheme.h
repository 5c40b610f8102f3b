#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <optional>

namespace nuvro::platform {

/// The desktop's colour scheme as the XDG desktop portal's Settings tells it
/// ("org.freedesktop.appearance" "color-scheme"): what a Linux tray icon goes by, as no tray
/// host says what colour its panel is. Asks once when made (without waiting) and follows the
/// portal's SettingChanged signal, taken only from the portal's own bus name.
///
/// Thread safety: main thread only.
class ColorSchemeWatcher final : public QObject {
    Q_OBJECT

public:
    enum class Scheme { dark, light };

    explicit ColorSchemeWatcher(QDBusConnection bus, QObject* parent = nullptr);

    /// Absent until the portal answers, when there is none, or when it has no preference.
    std::optional<Scheme> scheme() const { return scheme_; }

    /// The scheme the portal's value `value` names: 1 dark, 2 light; anything else none.
    static std::optional<Scheme> fromPortalValue(const QVariant& value);

signals:
    void changed();

private slots:
    void settingChanged(const QDBusMessage& message);

private:
    void take(const QVariant& value);

    QDBusConnection bus_;
    std::optional<Scheme> scheme_;
};

}  // namespace nuvro::platform
