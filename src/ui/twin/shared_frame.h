#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace nuvro::ui {

/// A POSIX shared memory segment for one twin's frames (premultiplied RGBA, rows packed): the
/// app makes it under a fresh name only this user can open, the twin's helper maps it by that
/// name, and the app then removes the name, so nothing outlives the two.
///
/// Thread safety: one owner; the memory itself is shared with the other process.
class SharedFrame {
public:
    /// Bytes for a frame of `side` by `side` pixels.
    static std::size_t capacityFor(int side) { return std::size_t(side) * side * 4; }

    /// A new segment of `capacity` bytes, or null when the system refuses one.
    static std::unique_ptr<SharedFrame> create(std::size_t capacity);
    /// The segment another process made under `name`, of `capacity` bytes (it must be at least
    /// that large), or null.
    static std::unique_ptr<SharedFrame> attach(const std::string& name, std::size_t capacity);

    ~SharedFrame();
    SharedFrame(const SharedFrame&) = delete;
    SharedFrame& operator=(const SharedFrame&) = delete;

    const std::string& name() const { return name_; }
    std::size_t capacity() const { return capacity_; }
    void* data() const { return data_; }
    /// Removes the name (the mappings stay); once is enough, and the destructor does it too.
    void unlinkName();

private:
    SharedFrame(std::string name, std::size_t capacity, void* data, bool named)
        : name_(std::move(name)), capacity_(capacity), data_(data), named_(named) {}

    std::string name_;
    std::size_t capacity_;
    void* data_;
    bool named_;
};

}  // namespace nuvro::ui
