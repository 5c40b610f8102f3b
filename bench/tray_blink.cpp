// What a blink of the tray icon costs the app's main thread: the real controller over a real
// model, handed to the display's tray host (XEmbed, or a StatusNotifierItem host on the session
// bus), blinking back to back; against the same process woken at the same instants with nothing
// to do (the baseline), in alternating rounds of one run. bench/tray_blink.sh starts a display
// and a tray host around it.
//   tray_blink [BLINKS_PER_ROUND] [ROUNDS]
#include "app/model/app_model.h"
#include "link/engine_hooks.h"
#include "support/settings_store.h"
#include "ui/menubar/status_icon.h"
#include "ui/menubar/status_item.h"
#include "ui/theme/fonts.h"

#include <QApplication>
#include <QEventLoop>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

namespace {

using nuvro::ui::StatusItemController;

// A blink every 0.3 s: its 0.2 s of frames and a quiet stretch before the next.
constexpr double kPeriodSeconds = 0.3;
constexpr double kNever = 1e6;

struct Sample {
    double cpuUs = 0;  // main thread
    double processUs = 0;
    double switches = 0;  // main thread, voluntary and not
    double handed = 0;
};

double seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

long threadSwitches() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

/// Runs an event loop until `quit` is called or 60 s pass; false on the deadline. Nothing but
/// the round's own events wakes it.
bool runLoop(const std::function<void(const std::function<void()>& quit)>& start) {
    QEventLoop loop;
    bool ended = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(60'000);
    start([&] {
        ended = true;
        loop.quit();
    });
    if (!ended) {
        loop.exec();
    }
    return ended;
}

/// What `round` cost per period: it runs `periods` periods and returns once they are over.
Sample measure(int periods, const std::function<int()>& handed,
               const std::function<bool(int)>& round) {
    const double cpu = seconds(CLOCK_THREAD_CPUTIME_ID);
    const double process = seconds(CLOCK_PROCESS_CPUTIME_ID);
    const long switches = threadSwitches();
    const int given = handed();
    if (!round(periods)) {
        std::fprintf(stderr, "a round did not end within 60 s\n");
        std::exit(1);
    }
    const double n = periods;
    return {(seconds(CLOCK_THREAD_CPUTIME_ID) - cpu) * 1e6 / n,
            (seconds(CLOCK_PROCESS_CPUTIME_ID) - process) * 1e6 / n,
            static_cast<double>(threadSwitches() - switches) / n,
            static_cast<double>(handed() - given) / n};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int blinks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    // As the desktop program sends the tray's frames to X: plainly, not through shared memory.
    setenv("QT_XCB_NO_MITSHM", "1", 0);
    QApplication app(argc, argv);
    nuvro::ui::registerFonts();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        std::fprintf(stderr, "no tray host on this display\n");
        return 1;
    }

    QTemporaryDir dir;
    nuvro::support::SettingsStore settings((dir.path() + QStringLiteral("/s.json")).toStdString());
    nuvro::app::AppModelHooks hooks;
    hooks.now = [] { return static_cast<double>(std::time(nullptr)); };
    nuvro::app::AppModel model(settings, hooks);
    model.updateDevice(nuvro::link::DeviceEdit::opened("/dev/ttyACM0"));
    model.updateDevice(nuvro::link::DeviceEdit::status(
        nlohmann::json{{"t", "st"}, {"screen", "face"}, {"mood", "happy"}}, 1));
    // Both providers' figures, as the desktop program reads them at rest.
    const double now = static_cast<double>(std::time(nullptr));
    nuvro::model::ProviderUsage usage;
    usage.five = {42, now + 7500, std::nullopt, now};
    usage.week = {17, now + 4 * 86400, std::nullopt, now};
    model.applyUsage({usage, usage, "", 1}, "", true, true, true, true);

    StatusItemController item(model, {});
    item.setBlinkDelayForTest([] { return kNever; });
    item.show();
    // The host embeds the icon and the model's changes are drawn.
    runLoop([](const std::function<void()>& quit) { QTimer::singleShot(1500, quit); });

    const auto handed = [&item] { return item.redrawCount(); };
    // Blinks back to back until `periods` have begun and the last one has ended.
    const auto blinking = [&item](int periods) {
        const int first = item.blinkChecks();
        QMetaObject::Connection watch;
        const bool ended = runLoop([&](const std::function<void()>& quit) {
            watch = QObject::connect(&item, &StatusItemController::redrawn, [&, quit] {
                if (item.blinkChecks() - first < periods) {
                    return;
                }
                item.setBlinkDelayForTest([] { return kNever; });
                if (!item.animating()) {
                    quit();
                }
            });
            item.setBlinkDelayForTest([] { return kPeriodSeconds; });
        });
        QObject::disconnect(watch);
        return ended;
    };
    // The same wake-ups at the same instants: one to start each period, then one per frame.
    const auto idle = [](int periods) {
        const auto frames = nuvro::ui::blinkFrames();
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        int period = 0;
        std::size_t frame = 0;
        return runLoop([&](const std::function<void()>& quit) {
            QObject::connect(&timer, &QTimer::timeout, [&, quit] {
                if (++frame < frames.size()) {
                    timer.start(static_cast<int>(
                        std::lround((frames[frame].at - frames[frame - 1].at) * 1000)));
                } else if (++period < periods) {
                    frame = 0;
                    timer.start(static_cast<int>(std::lround(
                        (kPeriodSeconds - frames.back().at + frames.front().at) * 1000)));
                } else {
                    quit();
                }
            });
            timer.start(static_cast<int>(std::lround(kPeriodSeconds * 1000)));
        });
    };

    std::vector<Sample> blinkRounds;
    std::vector<Sample> idleRounds;
    for (int r = 0; r < rounds; ++r) {
        idleRounds.push_back(measure(blinks, handed, idle));
        blinkRounds.push_back(measure(blinks, handed, blinking));
    }
    const auto pick = [](const std::vector<Sample>& samples, double Sample::*field) {
        std::vector<double> values;
        for (const Sample& s : samples) {
            values.push_back(s.*field);
        }
        return median(values);
    };
    const double blinkCpu = pick(blinkRounds, &Sample::cpuUs);
    const double idleCpu = pick(idleRounds, &Sample::cpuUs);
    std::printf("tray: %s, %d rounds of %d blinks (medians per blink)\n",
                item.iconGeometry().isEmpty() ? "no geometry told" : "embedded", rounds, blinks);
    std::printf("| what | main thread us | process us | main switches | icons handed |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    std::printf("| blink | %.1f | %.1f | %.1f | %.1f |\n", blinkCpu,
                pick(blinkRounds, &Sample::processUs), pick(blinkRounds, &Sample::switches),
                pick(blinkRounds, &Sample::handed));
    std::printf("| same wake-ups, nothing done | %.1f | %.1f | %.1f | %.1f |\n", idleCpu,
                pick(idleRounds, &Sample::processUs), pick(idleRounds, &Sample::switches),
                pick(idleRounds, &Sample::handed));
    std::printf("blink over its bare wake-ups: %.1f us, %.2fx\n", blinkCpu - idleCpu,
                idleCpu > 0 ? blinkCpu / idleCpu : 0.0);
    return 0;
}
