// Time from a tray click to the popover's first frame, against the same window machinery
// showing a plain rectangle of the same size (the baseline), measured in one run.
//   popover_open [ROUNDS]   (offscreen unless QT_QPA_PLATFORM or a display says otherwise)
#include "popover_bench.h"
#include "ui/menubar/popover_panel.h"
#include "ui/theme/fonts.h"
#include "ui/theme/palette_qml.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds from `show` (which shows a window and returns it) to the window's first swapped
// frame. The first frame follows the window's expose event, which comes through the event loop,
// so a connection made as `show` returns is in time for it.
template <typename Show>
double untilFirstFrame(Show show) {
    bool swapped = false;
    QElapsedTimer timer;
    timer.start();
    QQuickWindow& window = show();
    auto connection =
        QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    if (!QTest::qWaitFor([&] { return swapped; }, 5000)) {
        std::fprintf(stderr, "no frame within 5 s\n");
        std::exit(1);
    }
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    QObject::disconnect(connection);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = nuvro::bench::roundsFrom(argc, argv, 20);
    nuvro::bench::offscreenWithoutDisplay();
    QApplication app(argc, argv);
    nuvro::ui::registerFonts();
    nuvro::ui::registerQmlTypes();

    nuvro::bench::PopoverBench bench;
    QQmlEngine& engine = bench.engine;

    // Baseline: a plain rectangle of the popover's size in the same kind of window.
    QQuickView plain(&engine, nullptr);
    plain.setFlags(Qt::Tool | Qt::FramelessWindowHint);
    plain.setColor(Qt::transparent);
    plain.setResizeMode(QQuickView::SizeViewToRootObject);
    QQmlComponent rect(&engine);
    rect.setData("import QtQuick\nRectangle { width: 384; height: 600; color: '#141417' }", QUrl());
    plain.setContent(QUrl(), &rect, rect.create());

    nuvro::ui::PopoverPanel panel(engine, {});
    std::vector<double> baseline;
    std::vector<double> popover;
    for (int i = 0; i < rounds; ++i) {
        baseline.push_back(untilFirstFrame([&]() -> QQuickWindow& {
            plain.show();
            return plain;
        }));
        plain.hide();
        popover.push_back(untilFirstFrame([&]() -> QQuickWindow& {
            panel.open(std::nullopt);
            return *panel.window();
        }));
        panel.close();
        if (!QTest::qWaitFor([&] { return !panel.window()->isVisible(); }, 2000)) {
            std::fprintf(stderr, "the popover did not close\n");
            return 1;
        }
    }
    std::printf("first opening: popover %.1f ms, plain window %.1f ms\n", popover.front(),
                baseline.front());
    const double b = median(baseline);
    const double p = median(popover);
    std::printf(
        "first frame after a click, median of %d: popover %.1f ms, plain window %.1f ms, "
        "ratio %.2f\n",
        rounds, p, b, p / b);
    return 0;
}
