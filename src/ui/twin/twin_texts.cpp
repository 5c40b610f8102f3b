#include "ui/twin/twin_texts.h"

#include "model/json_writer.h"
#include "model/utf8.h"

#include <nlohmann/json.hpp>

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

}  // namespace nuvro::ui
