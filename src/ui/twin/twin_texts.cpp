#include "ui/twin/twin_texts.h"

#include "model/json_writer.h"
#include "model/utf8.h"

#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <unistd.h>

namespace nuvro::ui {

std::string jsString(std::string_view text) {
    if (!model::isValidUTF8(text)) {
        return "\"\"";
    }
    // A JSON string literal is also a JavaScript one, so page input can never end the call.
    return nlohmann::json(std::string(text)).dump();
}

std::string twinNumber(double value) {
    return model::formatDecimalNumber(value).value_or("0.0");
}

std::string twinURL(const TwinLook& look, const TwinOptions& options) {
    // Raw values and number texts need no escaping in a query.
    std::string url = "nuvro://app/twin.html?edition=";
    url += app::rawValue(look.edition);
    url += "&front=";
    url += app::rawValue(look.front);
    url += "&back=";
    url += app::rawValue(look.backOrFront());
    url += "&zoom=" + twinNumber(options.zoom);
    url += "&amp=" + twinNumber(options.amp);
    url += "&base=" + twinNumber(options.base);
    url += options.shadow ? "&shadow=1" : "&shadow=0";
    return url;
}

std::optional<std::string> twinWebEngineRefusal() {
    // Chromium ends the whole process when its sandbox cannot start as root: ask first.
    const bool sandboxOff =
        !qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX") ||
        qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QStringLiteral("--no-sandbox"));
    if (::geteuid() == 0 && !sandboxOff) {
        return "the web engine's sandbox does not run for the root user (set "
               "QTWEBENGINE_DISABLE_SANDBOX=1 to run it without)";
    }
    return std::nullopt;
}

}  // namespace nuvro::ui
