#pragma once

#include <QDBusConnection>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// Desktop notifications: one line of news the user can click to open the app.

namespace nuvro::platform {

struct NotifierCallbacks {
    /// The user clicked one of the app's notifications.
    std::function<void()> activated;
    /// A notification could not be shown; the reason, ready for the activity log.
    std::function<void(const std::string&)> failed;
};

/// Shows the app's notifications. Thread safety: create, use and destroy it on one thread that
/// runs a Qt event loop (the main thread); the callbacks run there.
class Notifier {
public:
    virtual ~Notifier() = default;
    /// Shows `text`. A later notification with the same `topic` (a provider's window) takes the
    /// place of the earlier one where the system allows, so the news of one window never piles
    /// up. Returns at once; a failure reaches `failed`.
    virtual void show(const std::string& topic, const std::string& text) = 0;
};

/// This platform's notifier: the freedesktop notification service on the session bus on Linux,
/// the user-notification centre on macOS.
std::unique_ptr<Notifier> makeNotifier(NotifierCallbacks callbacks);

namespace detail {
class NotificationClient;
}

/// Linux: org.freedesktop.Notifications.Notify on `sessionBus` (app name "NUVRO Link", icon and
/// desktop entry "nuvro-link", a "default" action). Clicks come back as ActionInvoked, taken only
/// from the owner of org.freedesktop.Notifications and only for notifications this object
/// showed (the last `kRemembered` of them).
class FreedesktopNotifier final : public Notifier {
public:
    static constexpr std::size_t kRemembered = 32;

    FreedesktopNotifier(QDBusConnection sessionBus, NotifierCallbacks callbacks);
    ~FreedesktopNotifier() override;
    FreedesktopNotifier(const FreedesktopNotifier&) = delete;
    FreedesktopNotifier& operator=(const FreedesktopNotifier&) = delete;

    void show(const std::string& topic, const std::string& text) override;

private:
    std::unique_ptr<detail::NotificationClient> client_;
};

}  // namespace nuvro::platform
