// What the 3D twin costs, measured in one run on the real popover with real web views:
//   - the time from a click to the popover's first frame (the baseline) and to the twin's first
//     drawn frame: on the first opening (the web engine starts), on a reopening within the
//     release delay (the page is kept) and on one after it (a new page);
//   - frames the page draws per second while shown and still;
//   - resident memory of the whole app (this process and its web processes) before any twin,
//     with the popover open, and at rest after the release;
//   - web processes left and this process's CPU over a minute with the popover closed, against a
//     minute before the first opening.
//   twin_cost [REST_SECONDS]   (on an X display; QTWEBENGINE_CHROMIUM_FLAGS=--ignore-gpu-blocklist
//                               for WebGL on a software renderer)
#include "model/json_parse.h"
#include "popover_bench.h"
#include "ui/menubar/popover_panel.h"
#include "ui/theme/fonts.h"
#include "ui/theme/palette_qml.h"
#include "ui/twin/twin_hub.h"
#include "ui/twin/twin_view.h"
#include "ui/twin/twin_web_engine.h"
#include "ui/twin/web_engine_page.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

using nuvro::ui::TwinView;
using nuvro::ui::WebEnginePage;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "twin_cost: %s\n", what);
    std::exit(1);
}

/// CPU time of every thread of this process, in seconds (schedstat is exact).
double cpuSeconds() {
    double total = 0;
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/schedstat").arg(task));
        if (stat.open(QIODevice::ReadOnly)) {
            total += stat.readAll().split(' ').value(0).toDouble() / 1e9;
        }
    }
    return total;
}

/// CPU seconds of each thread of this process, by thread name and id.
std::map<QString, double> cpuByThread() {
    std::map<QString, double> threads;
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/schedstat").arg(task));
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (stat.open(QIODevice::ReadOnly) && comm.open(QIODevice::ReadOnly)) {
            const QString name = QString::fromUtf8(comm.readAll().trimmed()) +
                                 QStringLiteral(" (") + task + QStringLiteral(")");
            threads[name] = stat.readAll().split(' ').value(0).toDouble() / 1e9;
        }
    }
    return threads;
}

/// The threads that ran most between two readings, busiest first.
void printBusiest(const std::map<QString, double>& before, const std::map<QString, double>& after,
                  int seconds) {
    std::vector<std::pair<double, QString>> busy;
    for (const auto& [name, cpu] : after) {
        const auto was = before.find(name);
        busy.emplace_back(cpu - (was == before.end() ? 0.0 : was->second), name);
    }
    std::sort(busy.rbegin(), busy.rend());
    for (std::size_t i = 0; i < std::min<std::size_t>(6, busy.size()); ++i) {
        std::printf("    %-40s %.3f %% of a core\n", busy[i].second.toUtf8().constData(),
                    100 * busy[i].first / seconds);
    }
}

/// This process's children and their children, by process id.
QList<int> descendants(int root) {
    QList<int> found;
    QList<int> parents{root};
    while (!parents.isEmpty()) {
        const int parent = parents.takeFirst();
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
        if (!children.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& id : children.readAll().split(' ')) {
            if (const int pid = id.trimmed().toInt(); pid > 0) {
                found << pid;
                parents << pid;
            }
        }
    }
    return found;
}

/// A field of a /proc file in KiB ("VmRSS:" of status, "Pss:" of smaps_rollup).
long kibField(int pid, const char* file, const QByteArray& field) {
    QFile status(QStringLiteral("/proc/%1/%2").arg(pid).arg(QString::fromLatin1(file)));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(field.size()).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

struct Footprint {
    long kib = 0;     ///< Resident, summed over the processes (shared pages counted in each).
    long pssKib = 0;  ///< Proportional: shared pages split between the processes that share them.
    int webProcesses = 0;
    QString kinds;  ///< Each web process's "--type".
};

Footprint footprint() {
    Footprint f{kibField(::getpid(), "status", "VmRSS:"),
                kibField(::getpid(), "smaps_rollup", "Pss:"),
                0,
                {}};
    for (const int pid : descendants(::getpid())) {
        f.kib += kibField(pid, "status", "VmRSS:");
        f.pssKib += kibField(pid, "smaps_rollup", "Pss:");
        ++f.webProcesses;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly)) {
            for (const QByteArray& arg : cmdline.readAll().split('\0')) {
                if (arg.startsWith("--type=")) {
                    f.kinds += (f.kinds.isEmpty() ? QString() : QStringLiteral(" ")) +
                               QString::fromUtf8(arg.mid(7));
                }
            }
        }
    }
    return f;
}

/// Runs the event loop for `ms` without waking on its own (QTest::qWait polls every 10 ms, which
/// would be measured as the app's cost).
void rest(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double ms(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int restSeconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    if (std::getenv("DISPLAY") == nullptr) {
        fail("needs an X display (run it under Xvfb)");
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (::geteuid() == 0) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    nuvro::ui::prepareTwinWebEngine();
    QApplication app(argc, argv);
    nuvro::ui::registerFonts();
    nuvro::ui::registerQmlTypes();

    nuvro::ui::TwinHub hub(nullptr);
    nuvro::bench::PopoverBench bench(&hub);
    QQmlEngine& engine = bench.engine;
    hub.setMaker(nuvro::ui::twinWebEngine(
        hub, [](const std::string& line) { std::fprintf(stderr, "log: %s\n", line.c_str()); }));
    hub.attach(engine);
    nuvro::ui::PopoverPanel panel(engine, {});
    auto* twin = panel.content()->findChild<TwinView*>(QStringLiteral("twin"));
    if (twin == nullptr) {
        fail("the popover has no twin");
    }

    // Baseline CPU: the app at rest before any twin was shown.
    const double baseStart = cpuSeconds();
    const auto baseThreads = cpuByThread();
    rest(restSeconds * 1000);
    const double baseCpu = (cpuSeconds() - baseStart) / restSeconds;
    const auto baseThreadsAfter = cpuByThread();
    const Footprint before = footprint();

    // One opening: milliseconds to the popover's first frame and to the twin's first frame.
    const auto open = [&](const char* name) {
        bool swapped = false;
        QElapsedTimer timer;
        timer.start();
        panel.open(std::nullopt);
        // The first frame follows the expose event, which comes through the event loop.
        auto c =
            QObject::connect(panel.window(), &QQuickWindow::frameSwapped, [&] { swapped = true; });
        if (!QTest::qWaitFor([&] { return swapped; }, 10'000)) {
            fail("the popover drew no frame");
        }
        const double popoverMs = ms(timer);
        QObject::disconnect(c);
        double readyMs = 0;
        if (QTest::qWaitFor([&] { return twin->page() != nullptr; }, 10'000)) {
            auto* made = dynamic_cast<WebEnginePage*>(twin->page());
            QObject::connect(made, &WebEnginePage::posted, [&](const QString& type) {
                if (type == QStringLiteral("ready") && readyMs == 0) {
                    readyMs = ms(timer);
                }
            });
        }
        if (!QTest::qWaitFor([&] { return twin->live(); }, 120'000)) {
            fail("the twin drew no frame within 120 s");
        }
        std::printf(
            "%s: popover first frame %.0f ms, twin page ready %.0f ms, twin first frame "
            "%.0f ms\n",
            name, popoverMs, readyMs, ms(timer));
    };
    const auto close = [&] {
        panel.close();
        if (!QTest::qWaitFor([&] { return !panel.window()->isVisible(); }, 5000)) {
            fail("the popover did not close");
        }
    };

    open("first opening (the web engine starts)");
    QTest::qWait(2000);
    // Frames drawn while shown and still, over ten seconds.
    auto* page = dynamic_cast<WebEnginePage*>(twin->page());
    QString reply;
    QObject::connect(page, &WebEnginePage::message, [&](const QString& text) { reply = text; });
    const auto frames = [&] {
        reply.clear();
        page->run(
            "window.webkit.messageHandlers.nuvro.postMessage({type: 'state', state: "
            "twin.state()})");
        if (!QTest::qWaitFor([&] { return !reply.isEmpty(); }, 10'000)) {
            fail("the page did not report its state");
        }
        const auto body = nuvro::model::parseJSON(reply.toStdString());
        return body ? (*body)["state"].value("frames", 0.0) : 0.0;
    };
    const double framesStart = frames();
    QElapsedTimer still;
    still.start();
    QTest::qWait(10'000);
    const double fps = (frames() - framesStart) / (ms(still) / 1000);
    if (const auto body = nuvro::model::parseJSON(reply.toStdString())) {
        std::printf("the first page's start, ms after its navigation: %s\n",
                    (*body)["state"].value("timing", nlohmann::json::object()).dump().c_str());
    }
    const Footprint shown = footprint();
    close();

    QTest::qWait(2000);
    open("reopened within the release delay");
    close();

    // The page goes after the release delay; then the app rests.
    if (!QTest::qWaitFor([&] { return !twin->hasPage(); }, TwinView::kReleaseDelayMs + 10'000)) {
        fail("the page was not released");
    }
    QTest::qWait(5000);
    const double restStart = cpuSeconds();
    const auto restThreads = cpuByThread();
    rest(restSeconds * 1000);
    const double restCpu = (cpuSeconds() - restStart) / restSeconds;
    const auto restThreadsAfter = cpuByThread();
    const Footprint after = footprint();
    open("reopened after the release (a new page)");
    close();

    std::printf("shown and still: %.2f frames per second\n", fps);
    const auto printFootprint = [](const char* when, const Footprint& f) {
        std::printf(
            "memory %s: resident %ld MiB, proportional %ld MiB; this process and %d web "
            "processes (%s)\n",
            when, f.kib / 1024, f.pssKib / 1024, f.webProcesses, qPrintable(f.kinds));
    };
    printFootprint("before any twin", before);
    printFootprint("with the popover open", shown);
    printFootprint("at rest after the release", after);
    std::printf(
        "CPU over %d s with the popover closed: before any twin %.3f %% of a core, after "
        "the release %.3f %% (ratio %.2f)\n",
        restSeconds, 100 * baseCpu, 100 * restCpu, baseCpu > 0 ? restCpu / baseCpu : 0.0);
    std::printf("  busiest threads before any twin:\n");
    printBusiest(baseThreads, baseThreadsAfter, restSeconds);
    std::printf("  busiest threads after the release:\n");
    printBusiest(restThreads, restThreadsAfter, restSeconds);
    return 0;
}
