#pragma once

#include <functional>
#include <optional>
#include <string>

// Whether the display a run would use can be reached, asked before Qt is: Qt's GUI ends the
// process when its platform cannot connect ("could not connect to display"), so a user unit
// with a stale DISPLAY or WAYLAND_DISPLAY, or an ssh session whose forward is gone, would
// crash-loop instead of running headless.

namespace nuvro::program {

/// The display the GUI would connect to, from the environment.
struct DisplayTarget {
    enum class Kind { x11Socket, x11Tcp, wayland };
    Kind kind = Kind::x11Socket;
    std::string shown;  ///< "DISPLAY=:99", "WAYLAND_DISPLAY=wayland-1", for the log
    std::string path;   ///< the socket's path (X11 socket, Wayland)
    std::string host;   ///< the X server's host (TCP)
    int port = 0;       ///< its port (TCP): 6000 + the display number
};

/// Looks an environment variable up; absent when it is not set or empty.
using EnvRead = std::function<std::optional<std::string>(const char*)>;

/// The display of a run with `QT_QPA_PLATFORM` as set (xcb, wayland, or unset: xcb when DISPLAY
/// is set, else Wayland); absent when the platform needs none (offscreen, ...), when nothing is
/// set, or when DISPLAY is in a form this does not know (then Qt is left to try).
std::optional<DisplayTarget> displayTarget(const EnvRead& env);

/// Connects to the display's socket, giving up after `timeoutMs`; true when it answered.
bool reachable(const DisplayTarget& target, int timeoutMs);

/// Why the run's display cannot be used ("the display DISPLAY=:99 cannot be reached"), from the
/// process environment; absent when it can, or when there is none to try.
std::optional<std::string> unreachableDisplay();

}  // namespace nuvro::program
