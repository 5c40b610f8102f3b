#pragma once

#include "link/engine_hooks.h"
#include "support/clock.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nuvro::app {

/// What `--demo` runs instead of the user's accounts and device: the simulated device on a
/// pseudo-terminal, served by a thread of this process, and usage sources that tell the demo's
/// story (`demoMoment`), both on the story's time since this object was made.
///
/// Ownership: owns the device's thread and the stop pipe; the destructor stops and joins the
/// thread (the port's link is then gone). Thread safety: `sources` is used by the engine's usage
/// queue; the rest belongs to the thread that made it.
class DemoRun {
public:
    /// Starts the device; its port is the link `folder`/"port" (the folder must exist). `clock`
    /// must outlive this object.
    DemoRun(support::Clock& clock, const std::filesystem::path& folder);
    ~DemoRun();
    DemoRun(const DemoRun&) = delete;
    DemoRun& operator=(const DemoRun&) = delete;

    /// The device's port, for the engine's discovery.
    const std::string& port() const { return port_; }
    /// The demo's figures, in the place of Claude's and OpenAI's sources.
    link::UsageSources& sources();

    /// Seconds into the story (0 when this object was made).
    double storySeconds() const;

private:
    class Device;
    class Sources;
    support::Clock& clock_;
    double start_;
    std::string port_;
    std::unique_ptr<Sources> sources_;
    std::unique_ptr<Device> device_;
};

/// A private folder for one demo run (its settings, log, icons, caches and the device's port),
/// removed with everything in it when this object goes. While it lives, it holds a lock on the
/// file "demo.lock" inside, which tells a later start that the run is alive. Not copyable; main
/// thread.
class DemoFolder {
public:
    static constexpr const char* kPrefix = "nuvro-link-demo-";
    /// Folders of runs that died are removed only once nothing in them changed for this long.
    static constexpr double kDeadAfterSeconds = 86'400;

    /// Makes a new folder in `base` (the system's temporary folder when empty), first removing
    /// the folders of demo runs that died there (`removeDead`); null with `error` set on failure.
    static std::unique_ptr<DemoFolder> create(std::string& error, std::filesystem::path base = {});
    ~DemoFolder();
    DemoFolder(const DemoFolder&) = delete;
    DemoFolder& operator=(const DemoFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    /// Removes from `base` the folders a demo run left when it was killed: named `kPrefix` and
    /// six characters, real folders (no links) of this user's, nothing inside changed for
    /// `kDeadAfterSeconds` before `now` (wall-clock seconds), and no live run holding its lock.
    /// Their names.
    static std::vector<std::filesystem::path> removeDead(const std::filesystem::path& base,
                                                         double now);

private:
    DemoFolder(std::filesystem::path path, int lock) : path_(std::move(path)), lock_(lock) {}
    std::filesystem::path path_;
    int lock_ = -1;
};

}  // namespace nuvro::app
