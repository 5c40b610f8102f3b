#include "platform/move_desktop.h"

namespace nuvro::platform {

std::vector<std::string> relaunchArguments(const std::filesystem::path& installed) {
    return {"-c", "sleep 1; /usr/bin/open \"$0\"", installed.string()};
}

#if !defined(__APPLE__)
std::unique_ptr<MoveDesktop> makeMoveDesktop() {
    return nullptr;  // nothing to move into: the package manager owns the install
}

std::filesystem::path runningBundlePath() {
    return {};
}
#endif

}  // namespace nuvro::platform
