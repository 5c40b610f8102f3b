#include "support/activity_log.h"

#include "support/locations.h"
#include "support/posix_compat.h"
#include "support/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string_view>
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

}  // namespace

// A copy of the log on a stream that nobody may be reading (standard error of a headless run
// piped into a program that stopped): every write is attempted without waiting, and what does
// not fit is left out.
struct ActivityLog::Echo {
    enum class Way { file, socket, nonBlocking, pollFirst };

    explicit Echo(int fd) : fd(fd) {}

    // Works out how to write to whatever `fd` is now (it may be pointed elsewhere later).
    void prepare(const struct stat& st) {
        device = st.st_dev;
        inode = st.st_ino;
        own.reset();
        if (S_ISREG(st.st_mode)) {
            way = Way::file;  // a regular file never keeps a writer waiting
            return;
        }
        if (S_ISSOCK(st.st_mode)) {
            way = Way::socket;
            return;
        }
#if defined(__linux__)
        // Opening the stream again gives a description of our own that can be non-blocking
        // without changing the one we share with the shell or the program reading us.
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        own.reset(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (own.valid()) {
            way = Way::nonBlocking;
            return;
        }
#endif
        way = Way::pollFirst;
    }

    void write(std::string_view bytes) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            return;
        }
        if (!prepared || st.st_dev != device || st.st_ino != inode) {
            prepare(st);
            prepared = true;
        }
        switch (way) {
            case Way::file:
                writeAll(fd, bytes);
                return;
            case Way::socket:
                while (!bytes.empty()) {
                    const ssize_t n =
                        ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                    if (n <= 0) {
                        return;
                    }
                    bytes.remove_prefix(static_cast<std::size_t>(n));
                }
                return;
            case Way::nonBlocking:
                while (!bytes.empty()) {
                    const ssize_t n = ::write(own.get(), bytes.data(), bytes.size());
                    if (n <= 0) {
                        return;  // full (EAGAIN) or gone: the rest is dropped
                    }
                    bytes.remove_prefix(static_cast<std::size_t>(n));
                }
                return;
            case Way::pollFirst:
                // Where the stream cannot be reopened: a write of at most PIPE_BUF bytes to a
                // stream with room never blocks.
                while (!bytes.empty()) {
                    pollfd p{fd, POLLOUT, 0};
                    if (::poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) {
                        return;
                    }
                    const std::size_t piece = std::min<std::size_t>(bytes.size(), PIPE_BUF);
                    const ssize_t n = ::write(fd, bytes.data(), piece);
                    if (n <= 0) {
                        return;
                    }
                    bytes.remove_prefix(static_cast<std::size_t>(n));
                }
                return;
        }
    }

    int fd;
    bool prepared = false;
    dev_t device = 0;
    ino_t inode = 0;
    Way way = Way::pollFirst;
    UniqueFd own;
};

void activityLog(std::string message) {
    sharedActivityLog().log(std::move(message));
}

ActivityLog::ActivityLog(fs::path file, Clock& clock)
    : file_(std::move(file)), oldFile_(fs::path(file_).concat(".old")), clock_(clock) {
    worker_ = std::thread([this] { run(); });
}

ActivityLog::~ActivityLog() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void ActivityLog::log(std::string message) {
    {
        std::lock_guard lock(mutex_);
        queuedBytes_ += message.size();
        queue_.push_back(std::move(message));
        ++queued_;
        while (queue_.size() > kMaxQueuedLines ||
               (queuedBytes_ > kMaxQueuedBytes && queue_.size() > 1)) {
            queuedBytes_ -= queue_.front().size();
            queue_.pop_front();
            ++dropped_;
            ++settled_;
        }
    }
    wake_.notify_one();
}

void ActivityLog::drain() {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = queued_;
    written_.wait(lock, [&] { return settled_ >= target || stopping_; });
}

void ActivityLog::setEcho(bool echo, int fd) {
    auto next = echo ? std::make_shared<Echo>(fd) : nullptr;
    std::lock_guard lock(mutex_);
    echo_ = std::move(next);
}

std::size_t ActivityLog::queuedLines() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void ActivityLog::run() {
    nameThisThread("nuvro.log");
    // A reader of the echo that went away must cost a failed write, never the process.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty() || dropped_ > 0; });
        if (stopping_) {
            return;
        }
        std::string message;
        const bool notice = dropped_ > 0;
        if (notice) {
            message = std::to_string(dropped_) +
                      " log lines were dropped: the log could not keep up with them";
            dropped_ = 0;
        } else {
            message = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= message.size();
        }
        lock.unlock();
        write(message);
        lock.lock();
        if (!notice) {
            ++settled_;  // dropped lines were settled when they were dropped
        }
        written_.notify_all();
    }
}

void ActivityLog::write(const std::string& message) {
    std::string line = localTimeText(clock_.now());
    line += " [app] ";
    line += message;
    line += '\n';

    std::shared_ptr<Echo> echo;
    {
        std::lock_guard lock(mutex_);
        echo = echo_;
    }
    if (echo) {
        echo->write(line);
    }

    // The size test comes before the append, so the file may pass the limit by one line.
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file_, ec);
    if (!ec && size > kRotateAbove) {
        fs::remove(oldFile_, ec);
        fs::rename(file_, oldFile_, ec);
    }

    UniqueFd fd(::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!fd.valid()) {
        return;  // the line is dropped; the next one tries again
    }
    writeAll(fd.get(), line);
}

ActivityLog& sharedActivityLog() {
    static ActivityLog log(logFile());
    return log;
}

}  // namespace nuvro::support
