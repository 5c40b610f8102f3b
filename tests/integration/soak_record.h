#pragma once

// What a long engine run leaves behind, and the pure checks over it: the log lines with their
// steady times, the device's sessions cut from its event list, the wall clock's jumps, and counts
// of this process's descriptors and threads.

#include "link/fake_device.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace nuvro::testing {

/// Log lines as they arrive, each with the fake clock's steady time. Thread safety: any thread.
class SoakLog {
public:
    explicit SoakLog(const FakeClock& clock) : clock_(clock) {}

    void add(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(clock_.steadyNow(), line);
    }
    std::vector<std::pair<double, std::string>> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    /// Steady times of the lines starting with `prefix`.
    std::vector<double> times(const std::string& prefix) const {
        std::vector<double> out;
        for (const auto& [at, line] : lines()) {
            if (line.starts_with(prefix)) {
                out.push_back(at);
            }
        }
        return out;
    }

private:
    const FakeClock& clock_;
    mutable std::mutex mutex_;
    std::vector<std::pair<double, std::string>> lines_;
};

/// One session on the device: from the port's opening to its closing (steady times), with the
/// lines written meanwhile. Opens made only to pulse a reset are not sessions.
struct DeviceSession {
    double opened = 0;
    double closed = 0;
    std::vector<FakeDevice::Event> lines;
};

inline std::vector<DeviceSession> sessionsOf(const std::vector<FakeDevice::Event>& events) {
    std::vector<DeviceSession> out;
    DeviceSession current;
    bool open = false;
    bool resetOnly = false;
    for (const auto& e : events) {
        if (e.what == "open") {
            current = DeviceSession{e.at, e.at, {}};
            open = true;
            resetOnly = false;
        } else if (e.what == "reset") {
            resetOnly = resetOnly || current.lines.empty();
        } else if (e.what == "close") {
            if (open && !resetOnly) {
                current.closed = e.at;
                out.push_back(current);
            }
            open = false;
        } else if (open) {
            current.lines.push_back(e);
        }
    }
    return out;
}

/// The longest stretch of [from, to] without one of `times` (which lie within it).
inline double longestGap(std::vector<double> times, double from, double to) {
    std::sort(times.begin(), times.end());
    double gap = 0;
    double last = from;
    for (double t : times) {
        gap = std::max(gap, t - last);
        last = t;
    }
    return std::max(gap, to - last);
}

/// Forward jumps of the wall clock (a machine waking from sleep), to read the wall time any
/// steady instant stood for. Not thread-safe: the test thread alone uses it.
class WallJumps {
public:
    void add(double steadyAt, double seconds) { jumps_.emplace_back(steadyAt, seconds); }
    /// The fake clock starts with wall and steady alike; a jump counts from just after its time.
    double wallAt(double steady) const {
        double wall = steady;
        for (const auto& [at, seconds] : jumps_) {
            wall += at < steady ? seconds : 0;
        }
        return wall;
    }

private:
    std::vector<std::pair<double, double>> jumps_;
};

/// Entries of a folder of /proc/self (descriptors: "fd", threads: "task").
inline int procEntries(const char* folder) {
    int count = 0;
    std::error_code ec;
    for (auto it =
             std::filesystem::directory_iterator(std::filesystem::path("/proc/self") / folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++count;
    }
    return count;
}

/// The names of this process's threads, for a message about threads left over.
inline std::string threadNames() {
    std::string names;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::ifstream comm(it->path() / "comm");
        std::string name;
        std::getline(comm, name);
        names += (names.empty() ? "" : ", ") + name;
    }
    return names;
}

}  // namespace nuvro::testing
