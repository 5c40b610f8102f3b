/*
 * Makes and maps named shared memory through which two processes pass frames. `create` makes a
 * segment under a new name and owns that name; `attach` maps an existing one and leaves the name
 * alone. Both close the descriptor once mapped, since the mapping stays without it, and the
 * destructor unmaps.
 */
#include "ui/twin/shared_frame.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>

namespace nuvro::ui {
namespace {

void* mapShared(int fd, std::size_t capacity) {
    void* data = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return data == MAP_FAILED ? nullptr : data;
}

}  // namespace

std::unique_ptr<SharedFrame> SharedFrame::create(std::size_t capacity) {
    // The process id, this counter and a random part build a name such as "/nvt-4242-0-583920", 18
    // characters long.
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // macOS allows 31 characters in a name.
        const std::string name = "/nvt-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter++) + "-" +
                                 std::to_string(random() % 1000000);
        const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
        if (fd < 0) {
            // Only a name already taken is worth another try; other errors would most likely
            // repeat.
            if (errno == EEXIST) {
                continue;
            }
            return nullptr;
        }
        void* data =
            ::ftruncate(fd, static_cast<off_t>(capacity)) == 0 ? mapShared(fd, capacity) : nullptr;
        ::close(fd);
        if (data == nullptr) {
            ::shm_unlink(name.c_str());
            return nullptr;
        }
        return std::unique_ptr<SharedFrame>(new SharedFrame(name, capacity, data, true));
    }
    return nullptr;
}

std::unique_ptr<SharedFrame> SharedFrame::attach(const std::string& name, std::size_t capacity) {
    const int fd = ::shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    // A segment shorter than `capacity` is refused, because touching pages past its end would kill
    // the process with a bus error. One owned by another user is refused too.
    void* data = ::fstat(fd, &info) == 0 && info.st_size >= static_cast<off_t>(capacity) &&
                         info.st_uid == ::geteuid()
                     ? mapShared(fd, capacity)
                     : nullptr;
    ::close(fd);
    if (data == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<SharedFrame>(new SharedFrame(name, capacity, data, false));
}

SharedFrame::~SharedFrame() {
    unlinkName();
    ::munmap(data_, capacity_);
}

void SharedFrame::unlinkName() {
    // The flag makes a second call do nothing, so the destructor cannot remove a name that was
    // already given up.
    if (named_) {
        named_ = false;
        ::shm_unlink(name_.c_str());
    }
}

}  // namespace nuvro::ui
