#pragma once

#include "support/clock.h"
#include "support/task_queue.h"

#include <atomic>
#include <filesystem>
#include <string>

namespace nuvro::support {

/// Hands `message` to the app's activity log and returns at once; never fails, never waits for
/// the disk. The line gets the local time and " [app] " in front and a line feed after.
void activityLog(std::string message);

/// One plain-text log file with a single background writer (a serial queue labelled
/// "nuvro.log"). Each line is "yyyy-MM-dd HH:mm:ss [app] message\n" in local time, the time
/// taken from `clock` when the writer gets to the line. A file grown past 2,000,000 bytes is
/// moved to "<file>.old" (one generation, replaced each time) before the next line is written.
/// Any failure (folder missing or unwritable, disk full) drops that line silently.
///
/// Thread safety: `log` and `setEcho` may be called from any thread; lines from one thread keep
/// their order. The destructor drops lines not yet written and joins the writer.
class ActivityLog {
public:
    explicit ActivityLog(std::filesystem::path file, Clock& clock = systemClock());

    ActivityLog(const ActivityLog&) = delete;
    ActivityLog& operator=(const ActivityLog&) = delete;

    /// Queues `message` for the writer; the caller never blocks on the file.
    void log(std::string message);
    /// Blocks until every line queued before this call has been written (tests and shutdown).
    void drain();
    /// Also copies every line to standard error (headless mode). Off at first.
    void setEcho(bool echo) { echo_ = echo; }

    const std::filesystem::path& file() const { return file_; }

private:
    void write(const std::string& message);

    const std::filesystem::path file_;
    const std::filesystem::path oldFile_;
    Clock& clock_;
    std::atomic<bool> echo_{false};
    SerialQueue queue_;  // last: joined before the members its tasks use go away
};

/// The app's log, writing to `logFile()`; created on first use, lives until the process ends.
ActivityLog& sharedActivityLog();

}  // namespace nuvro::support
