#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace nuvro::ui {

/// A file of the twin page as the web view receives it.
struct TwinReply {
    int status = 200;
    std::string contentType;
    /// "Content-Type", "Content-Length" and "Cache-Control", in that order.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

/// Why a request got no file: the URL loading system's code for a file that does not exist.
struct TwinFailure {
    static constexpr int kFileDoesNotExist = -1100;
    int code = kFileDoesNotExist;
};

/// Serves the twin page's files under the private "nuvro" scheme. Only the last path component
/// of a URL names the file (the query and fragment never do), looked up first at the top of the
/// page's resources and then in their "Web" folder; the content type follows the extension,
/// compared exactly ("HTML" is not "html"). Stateless.
class TwinScheme {
public:
    /// Reads one resource whole by its path below the page's resource root ("twin.html",
    /// "Web/three.core.js"); absent when there is no such file or it cannot be read.
    using ResourceReader = std::function<std::optional<std::string>(const std::string& path)>;

    /// Reads from the program's built-in resources.
    TwinScheme();
    explicit TwinScheme(ResourceReader read);

    std::variant<TwinReply, TwinFailure> serve(std::string_view url) const;

    /// The content type for a file name's extension.
    static std::string contentType(std::string_view extension);
    /// The last path component of `url`, without query or fragment ("a.min.js").
    static std::string lastPathComponent(std::string_view url);

private:
    ResourceReader read_;
};

/// Where the page's files live among the program's resources.
inline constexpr std::string_view kTwinResourceRoot = ":/nuvro/twin/";

}  // namespace nuvro::ui
