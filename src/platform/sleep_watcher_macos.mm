#include "platform/sleep_watcher.h"

#import <AppKit/AppKit.h>
#include <utility>

namespace nuvro::platform {

struct MacSleepWatcher::Observers {
    NSMutableArray* tokens = [NSMutableArray array];
};

std::unique_ptr<SleepWatcher> makeSleepWatcher() {
    return std::make_unique<MacSleepWatcher>();
}

MacSleepWatcher::MacSleepWatcher() : observers_(std::make_unique<Observers>()) {}

MacSleepWatcher::~MacSleepWatcher() {
    NSNotificationCenter* center = NSWorkspace.sharedWorkspace.notificationCenter;
    for (id token in observers_->tokens) {
        [center removeObserver:token];
    }
}

Outcome MacSleepWatcher::start(SleepCallbacks callbacks) {
    if (observers_->tokens.count > 0) {
        return failed("already watching for sleep");
    }
    NSNotificationCenter* center = NSWorkspace.sharedWorkspace.notificationCenter;
    const std::function<void()> sleepCallback = std::move(callbacks.sleep);
    const std::function<void()> wakeCallback = std::move(callbacks.wake);
    // The blocks keep their own copies of the callbacks.
    void (^onSleep)(NSNotification*) = ^(NSNotification*) {
      if (sleepCallback) {
          sleepCallback();
      }
    };
    void (^onWake)(NSNotification*) = ^(NSNotification*) {
      if (wakeCallback) {
          wakeCallback();
      }
    };
    NSOperationQueue* mainQueue = NSOperationQueue.mainQueue;
    for (NSNotificationName name in
         @[ NSWorkspaceWillSleepNotification, NSWorkspaceScreensDidSleepNotification ]) {
        [observers_->tokens addObject:[center addObserverForName:name
                                                          object:nil
                                                           queue:mainQueue
                                                      usingBlock:onSleep]];
    }
    for (NSNotificationName name in
         @[ NSWorkspaceDidWakeNotification, NSWorkspaceScreensDidWakeNotification ]) {
        [observers_->tokens addObject:[center addObserverForName:name
                                                          object:nil
                                                           queue:mainQueue
                                                      usingBlock:onWake]];
    }
    return succeeded();
}

}  // namespace nuvro::platform
