#pragma once

#include <QString>

namespace nuvro::ui::testing {

/// Where renders go for people to look at: $NUVRO_RENDER_DIR, else the build folder's "renders"
/// (made when missing).
QString renderDir();

}  // namespace nuvro::ui::testing
