#pragma once

#include <QDBusConnection>
#include <QString>

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

// Shared pieces of the platform tests: the Qt application object, running its event loop until
// something happened, and a private D-Bus daemon.

namespace nuvro::testing {

/// The process's QCoreApplication, created on first use.
void ensureQtApp();

/// Runs the Qt event loop until `done` holds; false when it still does not hold after
/// `giveUpSeconds` (a generous bound against hangs, not a measurement).
bool runEventsUntil(const std::function<bool()>& done, double giveUpSeconds = 20);

/// Waits (running Qt events) until `file` exists; false when it never appears.
bool waitForFile(const std::filesystem::path& file, double giveUpSeconds = 20);

/// A round trip from `from` to `to` (a peer ping): a signal `from` sent before it, had the bus
/// passed it on, has reached `to` by the time this returns true. False when the ping failed.
bool pingAcross(QDBusConnection& from, const QDBusConnection& to);

/// A private bus daemon in a temporary folder, with no services to start on demand and a policy
/// that lets any connection own any name. Stopped when the object dies.
class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& folder);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    /// False when the daemon could not be started (the test then fails on `address`).
    bool running() const { return !address_.empty(); }
    const std::string& address() const { return address_; }
    /// A new connection to the bus under `name` (unique per test); disconnected at the end.
    QDBusConnection connect(const QString& name);

private:
    pid_t daemon_ = -1;
    std::string address_;
    std::vector<QString> connections_;
};

}  // namespace nuvro::testing
