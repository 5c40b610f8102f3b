#include "platform/notifier.h"

#import <Foundation/Foundation.h>
#import <UserNotifications/UserNotifications.h>
#include <memory>
#include <string>
#include <utility>

// The delegate outlives no notifier: the notifier clears the centre's delegate before it goes.
@interface NuvroNotificationDelegate : NSObject <UNUserNotificationCenterDelegate> {
@public
    std::shared_ptr<nuvro::platform::NotifierCallbacks> callbacks;
}
@end

@implementation NuvroNotificationDelegate

// Shown even while the app is in front (a menu-bar app is "in front" whenever its panel is).
- (void)userNotificationCenter:(UNUserNotificationCenter*)center
       willPresentNotification:(UNNotification*)notification
         withCompletionHandler:(void (^)(UNNotificationPresentationOptions))completionHandler {
    if (@available(macOS 11.0, *)) {
        completionHandler(UNNotificationPresentationOptionBanner |
                          UNNotificationPresentationOptionList);
    } else {
        completionHandler(UNNotificationPresentationOptionAlert);
    }
}

- (void)userNotificationCenter:(UNUserNotificationCenter*)center
    didReceiveNotificationResponse:(UNNotificationResponse*)response
             withCompletionHandler:(void (^)(void))completionHandler {
    if ([response.actionIdentifier isEqualToString:UNNotificationDefaultActionIdentifier]) {
        std::shared_ptr<nuvro::platform::NotifierCallbacks> held = callbacks;
        dispatch_async(dispatch_get_main_queue(), ^{
          if (held && held->activated) {
              held->activated();
          }
        });
    }
    completionHandler();
}

@end

namespace nuvro::platform {
namespace {

void reportFailure(const std::shared_ptr<NotifierCallbacks>& callbacks, NSError* error,
                   const char* fallback) {
    std::string why = error != nil && error.localizedDescription.UTF8String != nullptr
                          ? std::string(error.localizedDescription.UTF8String)
                          : std::string(fallback);
    dispatch_async(dispatch_get_main_queue(), ^{
      if (callbacks->failed) {
          callbacks->failed(why);
      }
    });
}

// The user-notification centre: each provider's window has one identifier, so a newer notice
// replaces the older one in the list.
class MacNotifier final : public Notifier {
public:
    explicit MacNotifier(NotifierCallbacks callbacks)
        : callbacks_(std::make_shared<NotifierCallbacks>(std::move(callbacks))) {
        // The centre needs the app's bundle; an unbundled build (a developer's) has none and
        // would crash on first use.
        if (NSBundle.mainBundle.bundleIdentifier == nil) {
            return;
        }
        delegate_ = [[NuvroNotificationDelegate alloc] init];
        delegate_->callbacks = callbacks_;
        UNUserNotificationCenter* center = UNUserNotificationCenter.currentNotificationCenter;
        center.delegate = delegate_;
        std::shared_ptr<NotifierCallbacks> held = callbacks_;
        [center requestAuthorizationWithOptions:UNAuthorizationOptionAlert
                              completionHandler:^(BOOL granted, NSError* error) {
                                if (!granted) {
                                    reportFailure(held, error,
                                                  "notifications are turned off for NUVRO Link "
                                                  "in System Settings");
                                }
                              }];
    }

    ~MacNotifier() override {
        if (delegate_ != nil) {
            UNUserNotificationCenter.currentNotificationCenter.delegate = nil;
        }
    }

    void show(const std::string& topic, const std::string& text) override {
        if (delegate_ == nil) {
            if (callbacks_->failed) {
                callbacks_->failed("notifications need NUVRO Link to run from its app bundle");
            }
            return;
        }
        @autoreleasepool {
            UNMutableNotificationContent* content = [[UNMutableNotificationContent alloc] init];
            content.title = @"NUVRO Link";
            content.body = [NSString stringWithUTF8String:text.c_str()] ?: @"";
            NSString* identifier = [@"nuvro."
                stringByAppendingString:[NSString stringWithUTF8String:topic.c_str()] ?: @""];
            UNNotificationRequest* request = [UNNotificationRequest requestWithIdentifier:identifier
                                                                                  content:content
                                                                                  trigger:nil];
            std::shared_ptr<NotifierCallbacks> held = callbacks_;
            [UNUserNotificationCenter.currentNotificationCenter
                addNotificationRequest:request
                 withCompletionHandler:^(NSError* error) {
                   if (error != nil) {
                       reportFailure(held, error, "the notification was refused");
                   }
                 }];
        }
    }

private:
    std::shared_ptr<NotifierCallbacks> callbacks_;
    NuvroNotificationDelegate* delegate_ = nil;
};

}  // namespace

std::unique_ptr<Notifier> makeNotifier(NotifierCallbacks callbacks) {
    return std::make_unique<MacNotifier>(std::move(callbacks));
}

}  // namespace nuvro::platform
