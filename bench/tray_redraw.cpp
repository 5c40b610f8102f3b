// One tray icon frame: drawing the icon (font, layout, painting) and handing it over as an icon,
// against filling an image of the same size (the baseline), measured in one run.
//   tray_redraw [FRAMES]
#include "ui/menubar/status_icon.h"
#include "ui/theme/fonts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>

// Three loops of equal length share one timer, restarted before each of the later two, and both
// drawing times are printed as multiples of the fill time.
int main(int argc, char** argv) {
    // Text that is not a number parses as 0 and becomes 1, so the divisions by the frame count
    // below stay defined.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    // Must come before the QApplication, which picks its platform plugin as it is constructed.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    nuvro::ui::registerFonts();
    const QString text = QStringLiteral("42%");
    using nuvro::ui::Look;

    QElapsedTimer timer;
    timer.start();
    // Takes something from every result and is printed at the end, so the loops' work counts as
    // used.
    qint64 sink = 0;
    for (int i = 0; i < frames; ++i) {
        QImage image(46, 18, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        sink += image.sizeInBytes();
    }
    // Nanoseconds to microseconds a frame: 4,000,000 ns over 2000 frames gives 2.0.
    const double fill = static_cast<double>(timer.nsecsElapsed()) / frames / 1e3;

    timer.restart();
    for (int i = 0; i < frames; ++i) {
        // Cycles through eight values, from 0.1 at i % 8 == 0 to 1.0 at 7.
        const double openness = 0.1 + 0.9 * (i % 8) / 7.0;
        const QImage image = nuvro::ui::drawStatusIcon(Look::calm, text, openness, 0,
                                                       nuvro::app::MenuShows::both, 1, Qt::white);
        sink += image.width();
    }
    const double draw = static_cast<double>(timer.nsecsElapsed()) / frames / 1e3;

    timer.restart();
    for (int i = 0; i < frames; ++i) {
        // Openness stays at 1 here, and the time includes the drawing as well as the conversion.
        const QImage image = nuvro::ui::drawStatusIcon(Look::calm, text, 1, 0,
                                                       nuvro::app::MenuShows::both, 1, Qt::white);
        const QIcon icon(QPixmap::fromImage(image));
        sink += icon.isNull() ? 0 : 1;
    }
    const double handed = static_cast<double>(timer.nsecsElapsed()) / frames / 1e3;

    std::printf(
        "per frame, %d frames: fill %.1f us, draw %.1f us (%.1fx), draw and icon %.1f us "
        "(%.1fx) [%lld]\n",
        frames, fill, draw, draw / fill, handed, handed / fill, static_cast<long long>(sink % 10));
    return 0;
}
