#pragma once

#include <string>
#include <string_view>

namespace nuvro::app {

/// A newer release found by the update check. The check only ever fills `url` with an https URL
/// with a host.
struct Release {
    std::string version;
    std::string url;
    std::string notes;
    bool operator==(const Release&) const = default;
};

/// Orders two version texts: runs of ASCII digits by their numeric value (any length, leading
/// zeros ignored), everything else byte by byte; when one text runs out first it orders first
/// ("1.9" < "1.10", "1.2" < "1.2.0"). Negative, zero or positive; the same in every locale.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace nuvro::app
