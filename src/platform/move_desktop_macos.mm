#include "platform/detached_process.h"
#include "platform/move_desktop.h"

#include <unistd.h>

#import <AppKit/AppKit.h>
#include <chrono>
#include <thread>

namespace nuvro::platform {
namespace {

NSString* ns(std::string_view text) {
    return [[NSString alloc] initWithBytes:text.data()
                                    length:text.size()
                                  encoding:NSUTF8StringEncoding];
}

class AppKitMoveDesktop final : public MoveDesktop {
public:
    bool askToMove() override {
        @autoreleasepool {
            [NSApp activateIgnoringOtherApps:YES];
            NSAlert* alert = [[NSAlert alloc] init];
            alert.messageText = ns(kMoveQuestion);
            alert.informativeText = ns(kMoveExplanation);
            [alert addButtonWithTitle:ns(kMoveButton)];
            [alert addButtonWithTitle:ns(kNotNowButton)];
            return [alert runModal] == NSAlertFirstButtonReturn;
        }
    }

    void endOtherCopies() override {
        @autoreleasepool {
            NSString* identifier = NSBundle.mainBundle.bundleIdentifier;
            if (identifier == nil) {
                return;
            }
            NSMutableArray<NSRunningApplication*>* others = [NSMutableArray array];
            for (NSRunningApplication* app in
                 [NSRunningApplication runningApplicationsWithBundleIdentifier:identifier]) {
                if (app.processIdentifier != ::getpid()) {
                    [others addObject:app];
                    [app terminate];
                }
            }
            if (others.count == 0) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
            for (NSRunningApplication* app in others) {
                if (!app.terminated) {
                    [app forceTerminate];
                }
            }
        }
    }

    std::optional<std::string> moveToTrash(const std::filesystem::path& path) override {
        @autoreleasepool {
            NSError* error = nil;
            NSURL* url = [NSURL fileURLWithPath:ns(path.string())];
            if ([NSFileManager.defaultManager trashItemAtURL:url
                                            resultingItemURL:nil
                                                       error:&error]) {
                return std::nullopt;
            }
            const char* text = error != nil ? error.localizedDescription.UTF8String : nullptr;
            return std::string(text != nullptr ? text : "the item could not be moved to the Trash");
        }
    }

    void showMoveFailure(const std::string& informativeText) override {
        @autoreleasepool {
            NSAlert* alert = [[NSAlert alloc] init];
            alert.messageText = ns(kMoveFailedMessage);
            alert.informativeText = ns(informativeText);
            [alert runModal];
        }
    }

    void relaunch(const std::filesystem::path& installed) override {
        startDetached("/bin/sh", relaunchArguments(installed));  // failures are ignored
    }
};

}  // namespace

std::unique_ptr<MoveDesktop> makeMoveDesktop() {
    return std::make_unique<AppKitMoveDesktop>();
}

std::filesystem::path runningBundlePath() {
    @autoreleasepool {
        const char* path = NSBundle.mainBundle.bundlePath.fileSystemRepresentation;
        return path != nullptr ? std::filesystem::path(path) : std::filesystem::path();
    }
}

}  // namespace nuvro::platform
