#pragma once

#include "platform/outcome.h"
#include "support/locations.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Whether the system starts the app when the user logs in.

namespace nuvro::platform {

/// The app's login item. Thread safety: main thread only; calls touch files or system services
/// and may block briefly.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    /// True when the system will start the app at the next login, as the system sees it now.
    virtual bool enabled() const = 0;
    /// Registers (`on`) or unregisters the login item. On failure nothing else changes and the
    /// text says why (it follows "launch at login: " in the log).
    virtual Outcome setEnabled(bool on) = 0;
};

/// The login item of this platform: the XDG autostart entry on Linux, the app's main login item
/// on macOS.
std::unique_ptr<LoginItem> makeLoginItem();

/// Where the XDG autostart entries live.
struct XdgAutostartConfig {
    /// The user's entry: "nuvro-link.desktop" in the user's autostart folder.
    std::filesystem::path userEntry;
    /// Entries of the same name in the system's autostart folders, most important first; an
    /// enabled one starts the app unless the user's entry overrides it.
    std::vector<std::filesystem::path> systemEntries;
    /// The program the entry starts (Exec=); empty means the user's program beside the running
    /// one (`kUserProgram`), else the running program.
    std::filesystem::path program;
};

/// The entries from `XDG_CONFIG_HOME` (else "<home>/.config") and `XDG_CONFIG_DIRS` (else
/// "/etc/xdg"); relative values are ignored, as the XDG rules require.
XdgAutostartConfig xdgAutostartConfig(const support::EnvLookup& env,
                                      const std::filesystem::path& home);

/// Linux: an XDG autostart entry. Enabled when the user's entry exists and is neither hidden
/// (Hidden=true) nor switched off (X-GNOME-Autostart-enabled=false), or, without a user entry,
/// when an enabled system entry exists. Registering writes the user's entry atomically;
/// unregistering removes it, or, when a system entry would still start the app, replaces it
/// with a hidden entry.
class XdgAutostartLoginItem final : public LoginItem {
public:
    explicit XdgAutostartLoginItem(XdgAutostartConfig config);

    bool enabled() const override;
    Outcome setEnabled(bool on) override;

private:
    Outcome writeEntry(bool hidden) const;

    XdgAutostartConfig config_;
};

/// The Exec= value that starts `program` with no arguments: quoted and escaped by the
/// desktop-entry rules (field-code '%' doubled, then the value escapes). Absent for a path no
/// entry can carry (not absolute, or with control characters).
std::optional<std::string> desktopExecValue(const std::filesystem::path& program);

#if defined(__APPLE__)
/// macOS: the app's main login item (ServiceManagement, macOS 13 and later).
class MacLoginItem final : public LoginItem {
public:
    bool enabled() const override;
    Outcome setEnabled(bool on) override;
};
#endif

}  // namespace nuvro::platform
