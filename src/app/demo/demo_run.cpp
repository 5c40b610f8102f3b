/*
 * Runs the demo's simulated device on its own thread, answers the engine's usage polls with
 * scripted figures, and manages the temporary folder that holds a run's files. The usage answers
 * and the device's script both compute the current moment from one start time and clock, so they
 * tell the same story without passing state between threads. The folder must exist before the run
 * is made, because the port link goes inside it. A lock held on a file in that folder marks it as
 * in use, and making a new folder first clears old ones that nobody holds.
 */
#include "app/demo/demo_run.h"

#include "app/demo/demo_scenario.h"
#include "sim/device.h"
#include "sim/simulator.h"
#include "sim/transcript.h"
#include "support/activity_log.h"
#include "support/posix_compat.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <optional>
#include <thread>

namespace nuvro::app {

namespace {
constexpr std::chrono::seconds kPlugWait{2};
}  // namespace

// Stores no figures: each poll works the moment out afresh, so the engine's polling interval makes
// no difference and can be ignored.
class DemoRun::Sources final : public link::UsageSources {
public:
    explicit Sources(const DemoRun& run) : run_(run) {}

    link::ClaudeReading claudeUsage(double /*interval*/) override {
        return link::ClaudeReading{now().usage.claude, "live"};
    }
    std::optional<model::ProviderUsage> openAIUsage(double /*interval*/) override {
        return now().usage.openai;
    }
    std::string codexActivity() override { return now().usage.sessions; }
    bool claudeLive() override { return true; }
    bool codexSignedIn() override { return true; }
    void renewClaudeNow() override {}

private:
    // Story time picks the figures and the wall clock places the resets: 30 s into the story,
    // Claude's 5-hour reset lies 200 - 30 = 170 s after now.
    DemoMoment now() const { return demoMoment(run_.storySeconds(), run_.clock_.now()); }

    const DemoRun& run_;
};

// The simulator's loop on its own thread, ended through a pipe.
class DemoRun::Device {
public:
    explicit Device(const DemoRun& run) : run_(run) {
        options_.firmware = "demo-1.0";
        options_.battery = true;
        options_.link = run.port_;
        // Without a pipe the thread could not be told to stop, so none is started. The run goes on
        // with figures but no port, and the destructor finds no thread to join and both ends still
        // -1.
        if (::pipe(stop_) != 0) {
            support::activityLog(std::string("Demo: the simulated NUVRO cannot start: ") +
                                 std::strerror(errno));
            return;
        }
        // Close-on-exec keeps programs this process starts from inheriting the pipe.
        for (int fd : stop_) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        embedding_.stopFd = stop_[0];
        std::future<void> plugged = plugged_.get_future();
        // Called on the simulator's thread. It ignores the simulator's own seconds and uses the
        // run's story time, so battery and nap stay in step with the usage figures.
        embedding_.script = [this](sim::Device& device, double /*seconds*/) {
            const DemoDeviceState state = demoMoment(run_.storySeconds(), run_.clock_.now()).device;
            device.setBattery(state.batteryPct, state.charging, state.hours);
            device.setAsleep(state.asleep);
            // A promise can be fulfilled only once; a second set_value would throw on this thread.
            if (!announced_) {
                announced_ = true;
                plugged_.set_value();  // the first call comes once the port is there
            }
        };
        // The thread uses options_, transcript_ and embedding_ through `this`, so they are filled
        // in before it starts and must stay in place until it is joined.
        thread_ = std::thread([this] {
            if (sim::runSimulator(options_, transcript_, &embedding_) != 0) {
                support::activityLog("Demo: the simulated NUVRO stopped (no pseudo-terminal)");
            }
        });
        // So the engine's first look finds the port rather than logging it missing.
        plugged.wait_for(kPlugWait);
    }

    ~Device() {
        // The join comes before the pipe is closed, since the simulator may still be watching the
        // read end.
        if (thread_.joinable()) {
            [[maybe_unused]] ssize_t ignored = ::write(stop_[1], "x", 1);
            thread_.join();
        }
        for (int fd : stop_) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    // The script and the thread both hold `this`, so a copy would leave them pointing at the wrong
    // object.
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

private:
    const DemoRun& run_;
    sim::Options options_;
    sim::Transcript transcript_{nullptr};
    sim::Embedding embedding_;
    int stop_[2] = {-1, -1};
    std::promise<void> plugged_;
    bool announced_ = false;  // the simulator's thread only
    std::thread thread_;
};

// The start time is taken before the device is made, because its script asks for story time at
// once. Making the device can hold this constructor for up to kPlugWait.
DemoRun::DemoRun(support::Clock& clock, const std::filesystem::path& folder)
    : clock_(clock), start_(clock.steadyNow()), port_((folder / "port").string()) {
    sources_ = std::make_unique<Sources>(*this);
    device_ = std::make_unique<Device>(*this);
}

// Defined here, where Device and Sources are complete types. Members go in reverse order, so the
// device's thread is joined while the clock and start time it reads still exist.
DemoRun::~DemoRun() = default;

link::UsageSources& DemoRun::sources() {
    return *sources_;
}

double DemoRun::storySeconds() const {
    return clock_.steadyNow() - start_;
}

namespace {

constexpr const char* kLockName = "demo.lock";

// The newest modification time of `folder` and everything in it, links not followed; absent
// when something in it cannot be looked at.
std::optional<double> lastChange(const std::filesystem::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        return std::nullopt;
    }
    double newest = static_cast<double>(support::modificationTime(info).tv_sec);
    std::error_code failed;
    for (std::filesystem::recursive_directory_iterator it(folder, failed), end; it != end;
         it.increment(failed)) {
        if (failed || ::lstat(it->path().c_str(), &info) != 0) {
            return std::nullopt;
        }
        newest = std::max(newest, static_cast<double>(support::modificationTime(info).tv_sec));
    }
    // A failed open or step turns the iterator into the end, so the loop alone cannot tell an
    // error from a finished walk. Without this check a half-read folder could pass for an old one.
    return failed ? std::nullopt : std::optional<double>(newest);
}

// True when no live run holds the folder's lock (a folder without one is no live run's: every
// run makes it first thing).
bool unlocked(const std::filesystem::path& folder) {
    // A link in the lock's place makes the open fail with an error other than ENOENT, so the
    // folder counts as held. O_NONBLOCK keeps a FIFO of that name from hanging the start.
    const int fd =
        ::open((folder / kLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return errno == ENOENT;
    }
    // A shared request is refused while a run holds its exclusive lock, yet two starts probing at
    // once do not refuse each other. Closing the descriptor drops the probe's lock.
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

}  // namespace

std::vector<std::filesystem::path> DemoFolder::removeDead(const std::filesystem::path& base,
                                                          double now) {
    std::vector<std::filesystem::path> removed;
    std::error_code failed;
    const std::string prefix(kPrefix);
    for (std::filesystem::directory_iterator it(base, failed), end; !failed && it != end;
         it.increment(failed)) {
        const std::filesystem::path& folder = it->path();
        const std::string name = folder.filename().string();
        struct stat info {};
        if (!name.starts_with(prefix) || name.size() != prefix.size() + 6 ||
            ::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid()) {
            continue;
        }
        const auto changed = lastChange(folder);
        // A folder changed an hour ago stays, as 3600 < 86,400. The age test also covers a run
        // that has made its folder but not yet its lock file, which `unlocked` alone would report
        // as free.
        if (!changed || now - *changed < kDeadAfterSeconds || !unlocked(folder)) {
            continue;
        }
        std::error_code ignored;
        // A count of 0 means the folder had already gone. On an error remove_all returns the
        // largest value, so the count alone does not prove success.
        if (std::filesystem::remove_all(folder, ignored) > 0 && !ignored) {
            removed.push_back(folder);
        }
    }
    return removed;
}

std::unique_ptr<DemoFolder> DemoFolder::create(std::string& error, std::filesystem::path base) {
    std::error_code failed;
    if (base.empty()) {
        base = std::filesystem::temp_directory_path(failed);
    }
    if (failed) {
        error = "no temporary folder: " + failed.message();
        return nullptr;
    }
    removeDead(base, static_cast<double>(std::time(nullptr)));
    // mkdtemp overwrites the six X's in place, which gives the name length that removeDead looks
    // for.
    std::string name = (base / (std::string(kPrefix) + "XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr) {
        error = "cannot make a folder in " + base.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    const std::filesystem::path folder(name);
    const int lock = ::open((folder / kLockName).c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The lock lasts as long as this descriptor stays open, so the DemoFolder keeps it for its
    // whole life.
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        error = "cannot lock " + (folder / kLockName).string() + ": " + std::strerror(errno);
        if (lock >= 0) {
            ::close(lock);
        }
        std::filesystem::remove_all(folder, failed);
        return nullptr;
    }
    return std::unique_ptr<DemoFolder>(new DemoFolder(folder, lock));
}

DemoFolder::~DemoFolder() {
    std::error_code ignored;
    // The lock is let go only after the removal. If something cannot be deleted, a later
    // removeDead can take the folder once it is old enough.
    std::filesystem::remove_all(path_, ignored);
    ::close(lock_);
}

}  // namespace nuvro::app
