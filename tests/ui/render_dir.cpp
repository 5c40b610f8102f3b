// Where UI tests leave their renders for people to look at.
#include "ui_testing.h"

#include <QDir>

#ifndef NUVRO_RENDER_DIR_DEFAULT
#define NUVRO_RENDER_DIR_DEFAULT "renders"
#endif

namespace nuvro::ui::testing {

QString renderDir() {
    const QByteArray fromEnv = qgetenv("NUVRO_RENDER_DIR");
    const QString dir = fromEnv.isEmpty() ? QString::fromUtf8(NUVRO_RENDER_DIR_DEFAULT)
                                          : QString::fromLocal8Bit(fromEnv);
    QDir().mkpath(dir);
    return dir;
}

}  // namespace nuvro::ui::testing
