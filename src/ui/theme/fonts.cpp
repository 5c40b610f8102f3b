/*
 * Finds the program's font files and registers them with Qt. For each name the folders are tried
 * in order, and the first file found is the one used.
 */
#include "ui/theme/fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>

namespace nuvro::ui {

const QStringList& fontFileNames() {
    static const QStringList names = {
        QStringLiteral("inter-400"),       QStringLiteral("inter-500"),
        QStringLiteral("inter-tight-300"), QStringLiteral("inter-tight-400"),
        QStringLiteral("inter-tight-500"), QStringLiteral("dm-mono-400"),
    };
    return names;
}

QStringList defaultFontFolders() {
    // The program's folder is known only once the application object exists, so make that first.
    return {QStringLiteral(":/nuvro/fonts"),
            QCoreApplication::applicationDirPath() + QStringLiteral("/../share/nuvro-link/fonts")};
}

int registerFonts(const QStringList& folders) {
    int registered = 0;
    for (const auto& name : fontFileNames()) {
        for (const auto& folder : folders) {
            const QString path = QDir(folder).filePath(name + QStringLiteral(".ttf"));
            if (!QFile::exists(path)) {
                continue;
            }
            if (QFontDatabase::addApplicationFont(path) >= 0) {
                ++registered;
            }
            // The first file found ends the search even when Qt refuses it; later folders are not
            // tried.
            break;
        }
    }
    return registered;
}

}  // namespace nuvro::ui
