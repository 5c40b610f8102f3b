// Time from switching the settings window's History page to 30 days until its first frame with
// the charts drawn, over a month of readings for both providers, against the same page over an
// empty history (the baseline), measured in one run. Each round switches the span to 7 days
// (not timed), then to 30 days: the clock runs from the switch until the first frame swapped
// after the page reports its readings loaded.
//   history_render [ROUNDS]   (offscreen unless QT_QPA_PLATFORM or a display says otherwise)
#include "app/pages/history_page.h"
#include "popover_bench.h"
#include "ui/theme/fonts.h"
#include "ui/theme/palette_qml.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace {

using nuvro::app::HistoryPage;
using nuvro::app::HistoryPoint;
using nuvro::model::Provider;

constexpr double kMinute = 60;
constexpr double kHour = 3600;
constexpr double kDay = 86400;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "history_render: %s\n", what);
    std::exit(1);
}

// One provider's month up to `now`: a reading of both windows every quarter of an hour, one more
// just after each 5-hour reset and one between the quarters whenever the 5-hour share moved by
// more than 3 points. The 5-hour window resets every 5 hours, the weekly one every 7 days;
// `limitWindow` (counted back from now, 0 for none) is the 5-hour window that reaches 100 %.
void addProvider(std::vector<HistoryPoint>& out, Provider provider, double now, double weekOffset,
                 double weekPerHour, int limitWindow) {
    const double start = std::floor((now - 30 * kDay) / (15 * kMinute)) * 15 * kMinute;
    const auto windowOf = [&](double t) { return std::floor((t - start) / (5 * kHour)); };
    const double lastWindow = windowOf(now);
    const auto rate = [&](double window) {  // percent an hour
        if (limitWindow > 0 && window == lastWindow - limitWindow) {
            return 32.0;
        }
        return 2.0 + std::fmod(window * 7, 5) * 3;
    };
    const auto five = [&](double t) {
        const double window = windowOf(t);
        const double opened = start + window * 5 * kHour;
        return std::pair{std::min(100.0, rate(window) * (t - opened) / kHour), opened + 5 * kHour};
    };
    const auto week = [&](double t) {
        const double opened =
            start - weekOffset + std::floor((t - start + weekOffset) / (7 * kDay)) * 7 * kDay;
        return std::pair{std::min(100.0, 1 + weekPerHour * (t - opened) / kHour),
                         opened + 7 * kDay};
    };
    const auto read = [&](double t) {
        const auto [fivePct, fiveReset] = five(t);
        const auto [weekPct, weekReset] = week(t);
        out.push_back({provider, "five", t, fivePct, fiveReset, "live"});
        out.push_back({provider, "week", t, weekPct, weekReset, "live"});
    };
    for (double t = start; t <= now; t += 15 * kMinute) {
        read(t);
        const double between = t + 7.5 * kMinute;
        if (between <= now && windowOf(between) == windowOf(t) &&
            five(between).first - five(t).first > 3) {
            read(between);
        }
    }
    for (double reset = start + 5 * kHour; reset <= now; reset += 5 * kHour) {
        read(reset + kMinute);
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    std::vector<double> ms;
    void print(const char* name) const {
        std::printf("%-9s min %7.2f ms  median %7.2f ms  max %7.2f ms\n", name,
                    *std::min_element(ms.begin(), ms.end()), median(ms),
                    *std::max_element(ms.begin(), ms.end()));
    }
};

// Milliseconds from switching `page` to 30 days until the first frame `window` swaps after the
// page says the read is done.
double untilChartsDrawn(HistoryPage& page, QQuickWindow& window) {
    QEventLoop loop;
    QElapsedTimer timer;
    double ms = -1;
    QMetaObject::Connection frame;
    const auto loaded = QObject::connect(&page, &HistoryPage::loadingChanged, &loop, [&] {
        if (page.loading() || frame) {
            return;
        }
        frame = QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, [&] {
            ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            loop.quit();
        });
        // A frame even when nothing on the page changed (the empty history).
        window.update();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    timer.start();
    page.setSpan(QStringLiteral("30d"));
    if (!page.loading()) {
        fail("the switch did not read the history");
    }
    loop.exec();
    QObject::disconnect(loaded);
    QObject::disconnect(frame);
    if (ms < 0) {
        fail("no frame within 10 s");
    }
    return ms;
}

// Shows the page over 7 days of `readings`' reader, settled and drawn.
void prepare(nuvro::bench::PopoverBench& bench, QQuickWindow& window,
             const std::vector<HistoryPoint>* readings) {
    HistoryPage& page = *bench.app.history();
    page.setSpan(QStringLiteral("7d"));
    bench.app.setHistoryReader([readings](double since) {
        std::vector<HistoryPoint> out;
        std::copy_if(readings->begin(), readings->end(), std::back_inserter(out),
                     [&](const HistoryPoint& p) { return p.observed >= since; });
        return out;
    });
    QEventLoop loop;
    bool swapped = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, [&] {
        if (!page.loading()) {
            swapped = true;
            loop.quit();
        }
    });
    QTimer poke;
    QObject::connect(&poke, &QTimer::timeout, &window, [&] { window.update(); });
    poke.start(5);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    if (!swapped) {
        fail("the 7-day page did not settle within 10 s");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = nuvro::bench::roundsFrom(argc, argv, 20);
    nuvro::bench::offscreenWithoutDisplay();
    QApplication app(argc, argv);
    nuvro::ui::registerFonts();
    nuvro::ui::registerQmlTypes();

    nuvro::bench::PopoverBench bench;
    const double now = bench.model.now();
    const std::vector<HistoryPoint> none;
    std::vector<HistoryPoint> month;
    addProvider(month, Provider::claude, now, 2 * kDay, 0.5, 11);
    addProvider(month, Provider::openai, now, 5 * kDay, 0.35, 0);

    // The page at the settings window's page width, as the window hosts it.
    QQuickView view(&bench.engine, nullptr);
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    QQmlComponent host(&bench.engine);
    host.setData(
        "import Nuvro.Theme 1.0\n"
        "import QtQuick\n"
        "Rectangle {\n"
        "    width: 610\n"
        "    height: page.y + page.height + 30\n"
        "    color: Theme.bgDeep\n"
        "    HistoryPage { id: page; x: 36; y: 34; width: parent.width - 72 }\n"
        "}\n",
        QUrl(QStringLiteral("qrc:/nuvro/windows/qml/PageHost.qml")));
    std::unique_ptr<QObject> root(host.create());
    if (root == nullptr) {
        std::fprintf(stderr, "%s\n", qPrintable(host.errorString()));
        return 1;
    }
    view.setContent(QUrl(), &host, root.release());
    view.show();

    HistoryPage& page = *bench.app.history();
    Figures empty;
    Figures full;
    for (int i = 0; i < rounds; ++i) {
        // Alternating which goes first, so neither always follows the other.
        for (int which : i % 2 == 0 ? std::vector{0, 1} : std::vector{1, 0}) {
            prepare(bench, view, which == 0 ? &none : &month);
            (which == 0 ? empty : full).ms.push_back(untilChartsDrawn(page, view));
            if (which == 1 && page.empty()) {
                fail("the month drew no chart");
            }
        }
    }
    std::printf("30 days: %zu readings of 2 providers; %d rounds each, alternating\n", month.size(),
                rounds);
    empty.print("empty");
    full.print("30 days");
    std::printf("ratio of medians (30 days / empty): %.2f\n", median(full.ms) / median(empty.ms));
    return 0;
}
