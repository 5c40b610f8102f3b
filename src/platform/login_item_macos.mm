#include "platform/login_item.h"

#import <Foundation/Foundation.h>
#import <ServiceManagement/ServiceManagement.h>

namespace nuvro::platform {

bool MacLoginItem::enabled() const {
    if (@available(macOS 13.0, *)) {
        return SMAppService.mainAppService.status == SMAppServiceStatusEnabled;
    }
    return false;
}

Outcome MacLoginItem::setEnabled(bool on) {
    if (@available(macOS 13.0, *)) {
        @autoreleasepool {
            NSError* error = nil;
            SMAppService* service = SMAppService.mainAppService;
            const BOOL done = on ? [service registerAndReturnError:&error]
                                 : [service unregisterAndReturnError:&error];
            if (done) {
                return succeeded();
            }
            const char* text = error != nil ? error.localizedDescription.UTF8String : nullptr;
            return failed(text != nullptr ? std::string(text) : std::string("unknown error"));
        }
    }
    return failed("login items need macOS 13 or later");
}

}  // namespace nuvro::platform
