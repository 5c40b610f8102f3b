#pragma once

#include "support/result.h"

#include <optional>
#include <string>

namespace nuvro::sim {

/// The device end of a pseudo-terminal: the master, non-blocking, plus one descriptor on the
/// slave that the simulator keeps open but never reads. Holding the slave keeps the master free
/// of hang-ups while no host has the port open, so an idle simulator does not spin. Closing
/// (or destroying) the object is the unplug the host sees.
///
/// Thread safety: one thread at a time; the simulator is single-threaded.
class Pty {
public:
    Pty() = default;
    ~Pty();
    Pty(Pty&& other) noexcept;
    Pty& operator=(Pty&& other) noexcept;
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    /// A fresh pseudo-terminal whose slave starts in raw mode (no echo of the device's own
    /// output back to it before a host configures the port). Fails with "what: strerror".
    static support::Result<Pty, std::string> open();

    /// The master descriptor, or -1 when closed.
    int master() const { return master_; }
    /// The slave's path ("/dev/pts/N"); empty when closed.
    const std::string& slavePath() const { return slavePath_; }
    bool isOpen() const { return master_ >= 0; }

    /// Closes both descriptors; the host's end is hung up. Safe to repeat.
    void close();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

/// A symlink kept pointing at the current port, so a host can use one stable path across
/// replugs. Only a link this object made (and that still points where it put it) is removed.
///
/// Thread safety: one thread at a time.
class PortLink {
public:
    explicit PortLink(std::string path) : path_(std::move(path)) {}
    ~PortLink() { remove(); }
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    /// Points the link at `target`, replacing whatever is at the path in one rename so a host
    /// never finds it missing. Fails with "what: strerror".
    support::Result<bool, std::string> pointTo(const std::string& target);

    /// Removes the link if it is still the one made here; safe to repeat.
    void remove();

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::optional<std::string> target_;
};

}  // namespace nuvro::sim
