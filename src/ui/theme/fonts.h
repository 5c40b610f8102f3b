#pragma once

#include <QString>
#include <QStringList>

namespace nuvro::ui {

/// The six font files, without their ".ttf": Inter 400 and 500, Inter Tight 300, 400 and 500,
/// DM Mono 400.
const QStringList& fontFileNames();

/// Where the font files are looked for, in order: built into the program, then a "fonts" folder
/// in the program's share folder (for packagers who ship them beside it).
QStringList defaultFontFolders();

/// Registers each font file found in the first of `folders` that holds it, for this process.
/// A missing or unreadable file is skipped; the number registered is returned. Call once at
/// start, before anything draws text.
int registerFonts(const QStringList& folders = defaultFontFolders());

/// Families the views and the tray icon ask for.
inline const QString kInter = QStringLiteral("Inter");
inline const QString kInterTight = QStringLiteral("Inter Tight");
inline const QString kDmMono = QStringLiteral("DM Mono");

}  // namespace nuvro::ui
