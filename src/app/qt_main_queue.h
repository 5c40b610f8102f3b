#pragma once

#include "support/main_queue.h"

#include <QObject>

namespace nuvro::app {

/// The core's main queue on the Qt event loop of the thread that made it (the main thread).
///
/// Thread safety: `post` and `postAfter` may be called from any thread; the functions run on
/// the main thread in posting order (delayed ones when their time has come).
class QtMainQueue final : public support::MainQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;

    void post(std::function<void()> fn) override;
    void postAfter(double seconds, std::function<void()> fn) override;

private:
    QObject* context_;  // lives on the main thread; queued calls run in its thread
};

}  // namespace nuvro::app
