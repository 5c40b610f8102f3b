#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

// Files that are not what their names promise, for proving that readers of outside files never
// block, never read without end and never read more than their cap.

namespace nuvro::testing {

/// Makes a FIFO at `path` (a reader that opens it blocks until a writer comes).
void makeFifo(const std::filesystem::path& path);
/// Makes `path` a symbolic link to /dev/zero, which never ends.
void linkToDevZero(const std::filesystem::path& path);
/// Makes a sparse file of `bytes` at `path` (costs no disk).
void makeSparseFile(const std::filesystem::path& path, std::uintmax_t bytes);
/// One kind of file that is not what its name promises, and how to make it at a path.
struct HostileFile {
    std::string name;
    std::function<void(const std::filesystem::path&)> make;
};

/// A FIFO, a link to /dev/zero, and a (sparse) regular file of `oversize` bytes: the three every
/// reader of outside files must refuse without blocking or reading without end.
std::vector<HostileFile> hostileFiles(std::uintmax_t oversize);

/// Lets a reader blocked on the FIFO at `path` go: a writer opens it and closes it again.
void releaseFifo(const std::filesystem::path& path);

/// Runs `fn` on another thread and waits up to `seconds` (real time). When it has not returned
/// by then, whatever it waits for in the FIFO at `fifo` is released and the first result is
/// false. The second is what `fn` returned.
template <typename Fn>
auto finishesDespiteFifo(const std::filesystem::path& fifo, Fn fn, double seconds = 10)
    -> std::pair<bool, decltype(fn())> {
    auto future = std::async(std::launch::async, std::move(fn));
    if (future.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready) {
        return {true, future.get()};
    }
    releaseFifo(fifo);
    return {false, future.get()};
}

}  // namespace nuvro::testing
