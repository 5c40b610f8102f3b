#include "app/qt_main_queue.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace nuvro::app {

QtMainQueue::QtMainQueue() : context_(new QObject) {}

QtMainQueue::~QtMainQueue() {
    delete context_;
}

void QtMainQueue::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(context_, std::move(fn), Qt::QueuedConnection);
}

void QtMainQueue::postAfter(double seconds, std::function<void()> fn) {
    const int ms = std::isfinite(seconds)
                       ? static_cast<int>(std::clamp(seconds * 1000.0, 0.0, 2'000'000'000.0))
                       : 0;
    // Timers belong to the thread that starts them, so start this one on the main thread.
    QObject* context = context_;
    post([context, ms, fn = std::move(fn)]() mutable {
        QTimer::singleShot(ms, context, std::move(fn));
    });
}

}  // namespace nuvro::app
