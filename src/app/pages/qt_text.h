#pragma once

#include <QString>

#include <string_view>

// The one bridge from the core's UTF-8 texts to the views' strings.

namespace nuvro::app {

/// `text` (UTF-8) as a QString.
inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace nuvro::app
