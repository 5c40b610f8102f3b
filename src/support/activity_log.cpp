#include "support/activity_log.h"

#include "support/locations.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <system_error>

namespace nuvro::support {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kRotateAbove = 2'000'000;  // bytes

// "yyyy-MM-dd HH:mm:ss" in the current time zone, ASCII digits whatever the locale.
std::string localTimeText(double secondsSince1970) {
    const auto whole = static_cast<std::time_t>(std::floor(secondsSince1970));
    std::tm local{};
    if (::localtime_r(&whole, &local) == nullptr) {
        return "0000-00-00 00:00:00";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

void activityLog(std::string message) {
    sharedActivityLog().log(std::move(message));
}

ActivityLog::ActivityLog(fs::path file, Clock& clock)
    : file_(std::move(file)),
      oldFile_(fs::path(file_).concat(".old")),
      clock_(clock),
      queue_("nuvro.log", clock) {}

void ActivityLog::log(std::string message) {
    queue_.post([this, message = std::move(message)] { write(message); });
}

void ActivityLog::drain() {
    queue_.drain();
}

void ActivityLog::write(const std::string& message) {
    std::string line = localTimeText(clock_.now());
    line += " [app] ";
    line += message;
    line += '\n';

    if (echo_) {
        writeAll(STDERR_FILENO, line);
    }

    // The size test comes before the append, so the file may pass the limit by one line.
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file_, ec);
    if (!ec && size > kRotateAbove) {
        fs::remove(oldFile_, ec);
        fs::rename(file_, oldFile_, ec);
    }

    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;  // the line is dropped; the next one tries again
    }
    writeAll(fd, line);
    ::close(fd);
}

ActivityLog& sharedActivityLog() {
    static ActivityLog log(logFile());
    return log;
}

}  // namespace nuvro::support
