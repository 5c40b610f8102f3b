/*
 * Creates filesystem entries that could trap a careless reader, and frees a reader stuck on one of
 * them. The list pairs a label with a maker, so a test can loop over the kinds and create each one
 * at a path it chooses.
 */
#include "testing/hostile_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace nuvro::testing {

void makeFifo(const std::filesystem::path& path) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

void linkToDevZero(const std::filesystem::path& path) {
    std::filesystem::create_symlink("/dev/zero", path);
}

void makeSparseFile(const std::filesystem::path& path, std::uintmax_t bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes)), 0);
    ::close(fd);
}

std::vector<HostileFile> hostileFiles(std::uintmax_t oversize) {
    return {
        {"a FIFO", makeFifo},
        {"a link to /dev/zero", linkToDevZero},
        {std::to_string(oversize) + " bytes",
         [oversize](const std::filesystem::path& path) { makeSparseFile(path, oversize); }},
    };
}

void releaseFifo(const std::filesystem::path& path) {
    // Non-blocking: it succeeds only while a reader has the FIFO open (or waits in its open).
    for (int tries = 0; tries < 200; ++tries) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        // 200 tries with 10 ms between them give a late reader about two seconds to arrive; after
        // that the function returns without reporting anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace nuvro::testing
