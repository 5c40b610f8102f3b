#pragma once

#include "support/clock.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace nuvro::support {

/// Hands `message` to the app's activity log and returns at once; never fails, never waits for
/// the disk. The line gets the local time and " [app] " in front and a line feed after.
void activityLog(std::string message);

/// One plain-text log file with a single background writer (a thread named "nuvro.log"). Each
/// line is "yyyy-MM-dd HH:mm:ss [app] message\n" in local time, the time taken from `clock` when
/// the writer gets to the line. A file grown past 2,000,000 bytes is moved to "<file>.old" (one
/// generation, replaced each time) before the next line is written. Any failure (folder missing
/// or unwritable, disk full) drops that line silently.
///
/// The lines waiting for the writer are bounded (`kMaxQueuedLines`, `kMaxQueuedBytes`): when the
/// writer cannot keep up, the oldest waiting lines are dropped, and the writer says once how many
/// it lost. The copy to standard error (headless runs) never blocks: what does not fit into the
/// stream at once is left out.
///
/// Thread safety: `log` and `setEcho` may be called from any thread; lines from one thread keep
/// their order. The destructor drops lines not yet written and joins the writer.
class ActivityLog {
public:
    static constexpr std::size_t kMaxQueuedLines = 10'000;
    static constexpr std::size_t kMaxQueuedBytes = std::size_t{4} << 20;

    explicit ActivityLog(std::filesystem::path file, Clock& clock = systemClock());
    ~ActivityLog();

    ActivityLog(const ActivityLog&) = delete;
    ActivityLog& operator=(const ActivityLog&) = delete;

    /// Queues `message` for the writer; the caller never blocks on the file.
    void log(std::string message);
    /// Blocks until every line queued before this call has been written or dropped (tests and
    /// shutdown).
    void drain();
    /// Also copies every line to `fd` (standard error for headless runs), without ever waiting
    /// for it. Off at first; `fd` must stay open while echoing is on.
    void setEcho(bool echo, int fd = 2);

    /// Lines waiting for the writer now.
    std::size_t queuedLines() const;

    const std::filesystem::path& file() const { return file_; }

private:
    struct Echo;

    void run();
    void write(const std::string& message);

    const std::filesystem::path file_;
    const std::filesystem::path oldFile_;
    Clock& clock_;

    mutable std::mutex mutex_;  // guards everything below it
    std::condition_variable wake_;
    std::condition_variable written_;
    std::deque<std::string> queue_;
    std::size_t queuedBytes_ = 0;
    std::uint64_t queued_ = 0;   // lines handed over so far (written, dropped or waiting)
    std::uint64_t settled_ = 0;  // lines written or dropped so far
    std::uint64_t dropped_ = 0;  // dropped since the writer last said so
    bool stopping_ = false;
    std::shared_ptr<Echo> echo_;
    std::thread worker_;  // last: started once everything it uses exists
};

/// The app's log, writing to `logFile()`; created on first use, lives until the process ends.
ActivityLog& sharedActivityLog();

}  // namespace nuvro::support
