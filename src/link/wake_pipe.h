#pragma once

#include "support/unique_fd.h"

namespace nuvro::link {

/// A self-pipe that ends a poll(2) early: after `signal`, `fd` reads as ready until `drain`.
/// Both ends are close-on-exec and non-blocking, so signalling never blocks (a full pipe is
/// signalled already) and draining never waits.
///
/// Thread safety: `signal` may be called from any thread once `open` returned; `open`, `fd` and
/// `drain` belong to the owner's thread.
class WakePipe {
public:
    /// Opens the pipe; false, with errno set, when the system refused (no descriptors left).
    bool open();
    /// The end to poll for POLLIN; -1 before `open`.
    int fd() const { return read_.get(); }
    /// Makes `fd` ready. Does nothing before `open`.
    void signal() const;
    /// Takes every signal given so far.
    void drain() const;

private:
    support::UniqueFd read_;
    support::UniqueFd write_;
};

}  // namespace nuvro::link
