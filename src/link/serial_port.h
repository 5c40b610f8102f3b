#pragma once

#include "link/sys_calls.h"
#include "link/wake_pipe.h"
#include "support/clock.h"
#include "support/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvro::link {

/// Why a serial operation failed. `open`: the port could not be opened (errno). `io`: reading or
/// writing failed, the device went away (ENXIO) or the port is not open (EBADF). `timeout`: a
/// line could not be written within its 2 s deadline.
struct SerialError {
    enum class Kind { open, io, timeout };

    Kind kind;
    int code = 0;  // errno for open and io; 0 for timeout

    static SerialError openFailed(int err) { return {Kind::open, err}; }
    static SerialError io(int err) { return {Kind::io, err}; }
    static SerialError timedOut() { return {Kind::timeout, 0}; }

    /// "open(13)", "io(6)" or "timeout", as the activity log shows it.
    std::string text() const;

    bool operator==(const SerialError&) const = default;
};

/// What the session loop needs of a device port. `SerialPort` is the real one; tests of the
/// session schedule stand a scripted device behind this interface.
///
/// Thread safety: one thread at a time (the session thread), except `wake`, which any thread
/// may call while the port lives and is open.
class DevicePort {
public:
    virtual ~DevicePort() = default;
    virtual const std::string& path() const = 0;
    /// Opens and configures the port; absent on success.
    virtual std::optional<SerialError> openPort() = 0;
    /// Waits up to `timeoutMs` for input, or until woken; the bytes read, possibly none.
    virtual support::Result<std::string, SerialError> readChunk(int timeoutMs) = 0;
    /// Ends the `readChunk` in progress at once, or else the next one; one read takes every wake
    /// given before it returns.
    virtual void wake() = 0;
    /// Writes `text` and one line feed completely; absent on success.
    virtual std::optional<SerialError> writeLine(std::string_view text) = 0;
    /// Restarts the device through the modem-control lines (blocks 400 ms); never fails.
    virtual void pulseReset() = 0;
    /// Closes the descriptor if open; never fails.
    virtual void closePort() = 0;
};

/// A USB CDC serial port in raw mode, 115200 8N1. Closed after creation; a closed port fails
/// reads and writes with io(EBADF) without touching the system. Never reopened: the session loop
/// makes a new one per connection attempt. Reads wait on the port and on a wake pipe of its own
/// (opened with the port; a refusal fails the open with its errno). The descriptors are closed
/// on destruction.
class SerialPort final : public DevicePort {
public:
    explicit SerialPort(std::string path, SysCalls& sys = realSysCalls(),
                        support::Clock& clock = support::systemClock());
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    const std::string& path() const override { return path_; }
    int fd() const { return fd_; }

    std::optional<SerialError> openPort() override;
    support::Result<std::string, SerialError> readChunk(int timeoutMs) override;
    void wake() override { wake_.signal(); }
    std::optional<SerialError> writeLine(std::string_view text) override;
    void pulseReset() override;
    void closePort() override;

private:
    std::string path_;
    SysCalls& sys_;
    support::Clock& clock_;
    int fd_ = -1;
    WakePipe wake_;
};

/// The names in `dir` that start with `prefix`, sorted by code point, each as `dir`/name.
/// Empty when the folder cannot be listed.
std::vector<std::string> listPortCandidates(const std::filesystem::path& dir,
                                            std::string_view prefix);

/// The candidate device ports: exactly `NUVRO_PORT` when it is set and not empty (used as given,
/// it need not exist); otherwise the USB CDC ports in /dev ("ttyACM" on Linux, "cu.usbmodem" on
/// macOS), sorted so the session loop's rotating choice is repeatable.
std::vector<std::string> discoverPorts();

}  // namespace nuvro::link
