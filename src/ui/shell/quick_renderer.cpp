#include "ui/shell/quick_renderer.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>

namespace nuvro::ui {
namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Read as Mesa reads its switches: any other text leaves the default.
bool mesaSwitchOn(const std::optional<std::string>& value) {
    if (!value) {
        return false;
    }
    const std::string v = lowered(*value);
    return v == "1" || v == "y" || v == "yes" || v == "t" || v == "true";
}

bool hasRenderNode(const std::filesystem::path& dri) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename().string().rfind("renderD", 0) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool drawsInSoftware(const EnvironmentLookup& env, const std::filesystem::path& dri) {
    if (env("QT_QUICK_BACKEND") || env("QSG_RHI_BACKEND")) {
        return false;
    }
    if (mesaSwitchOn(env("LIBGL_ALWAYS_SOFTWARE"))) {
        return true;
    }
    if (const auto driver = env("GALLIUM_DRIVER")) {
        const std::string d = lowered(*driver);
        if (d == "llvmpipe" || d == "softpipe") {
            return true;
        }
    }
    return !hasRenderNode(dri);
}

void chooseQuickRenderer() {
    const EnvironmentLookup env = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    // OpenGL drawn in software compiles each shader it meets with LLVM (the popover's first frame
    // took a quarter of a second) and holds LLVM and a thread per core for good. Qt Quick's own
    // software renderer needs no driver and draws these flat views in a few milliseconds; the
    // views leave out the two shader effects it cannot draw.
    if (drawsInSoftware(env, "/dev/dri")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
}

}  // namespace nuvro::ui
