// The tray controller with a real model and timers: what it shows, when it redraws, when the
// eyes blink and shake, and its menu. Animations read a clock the test moves, so every frame
// value is known; every wait has a deadline.
#include "ui/menubar/status_item.h"

#include "model/usage.h"
#include "support/settings_store.h"
#include "testing/temp_dir.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nuvro::ui {
namespace {

using Animation = StatusItemController::Animation;

constexpr double kWall = 1'750'000'000;
constexpr double kNever = 1e6;

/// Runs the event loop until `done` holds; false after 10 s.
bool eventually(const std::function<bool()>& done) {
    QDeadlineTimer deadline(10'000);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

/// Runs the event loop until the events posted so far (a queued shake among them) have run.
void drainPosted() {
    bool reached = false;
    QTimer::singleShot(0, [&reached] { reached = true; });
    ASSERT_TRUE(eventually([&] { return reached; }));
}

struct Tray {
    testing::TempDir dir;
    support::SettingsStore settings{dir / "settings.json"};
    std::unique_ptr<app::AppModel> model;
    std::unique_ptr<StatusItemController> item;
    double steady = 100;
    double wall = kWall;  // what the model and the tray read as the wall clock
    std::int64_t version = 0;
    int toggles = 0, opens = 0, settingsOpened = 0, quits = 0;

    Tray() {
        app::AppModelHooks hooks;
        hooks.now = [this] { return wall; };
        model = std::make_unique<app::AppModel>(settings, hooks);
        StatusItemController::Callbacks callbacks;
        callbacks.toggle = [this] { ++toggles; };
        callbacks.openPopover = [this] { ++opens; };
        callbacks.openSettings = [this] { ++settingsOpened; };
        callbacks.quit = [this] { ++quits; };
        callbacks.now = [this] { return wall; };
        item = std::make_unique<StatusItemController>(*model, callbacks);
        item->setClockForTest([this] { return steady; });
        item->setBlinkDelayForTest([] { return kNever; });
    }
    void plugIn() { model->updateDevice(link::DeviceEdit::opened("/dev/ttyACM0")); }
    void setStatus(const char* screen, const char* mood) {
        model->updateDevice(link::DeviceEdit::status(
            nlohmann::json{{"t", "st"}, {"screen", screen}, {"mood", mood}}, 1));
    }
    void setUsage(double pct, std::optional<double> reset = std::nullopt, double observed = 0) {
        model::ProviderUsage u;
        u.five.pct = pct;
        u.five.reset = reset;
        u.five.observed = observed;
        model->applyUsage({u, std::nullopt, "", ++version}, "", true, false, true, true);
    }
    /// Sets the usage and waits for the icon to show `text`, then for anything it posted.
    void showUsage(double pct, const QString& text) {
        setUsage(pct);
        ASSERT_TRUE(eventually([&] { return item->text() == text; })) << text.toStdString();
        drainPosted();
    }
    /// Moves the animation clock on and waits for a frame that read it.
    void advance(double seconds, const std::function<bool()>& until) {
        steady += seconds;
        ASSERT_TRUE(eventually(until));
    }
    void finishAnimation() {
        advance(1, [this] { return !item->animating(); });
        EXPECT_EQ(item->animation(), Animation::none);
        EXPECT_EQ(item->openness(), 1);
        EXPECT_EQ(item->shake(), 0);
    }
};

TEST(StatusItem, ADemoRunSaysSoInTheTooltip) {
    Tray t;
    t.model->setDemo(true);
    t.plugIn();
    t.setUsage(42);
    ASSERT_TRUE(eventually([&] { return t.item->text() == QStringLiteral("42%"); }));
    EXPECT_EQ(t.item->trayIcon().toolTip(), QStringLiteral("NUVRO (Demo) 42%"));
}

TEST(StatusItem, ShowsTheModel) {
    Tray t;
    EXPECT_EQ(t.item->look(), Look::unplugged);
    EXPECT_EQ(t.item->text(), QStringLiteral("--"));
    EXPECT_EQ(t.item->trayIcon().toolTip(), QStringLiteral("NUVRO --"));
    EXPECT_EQ(t.item->trayIcon().objectName(), QStringLiteral("NUVRO"));
    EXPECT_FALSE(t.item->trayIcon().icon().isNull());
    EXPECT_FALSE(t.item->animating());
    EXPECT_TRUE(t.item->blinkPending());
    EXPECT_GE(t.item->currentImage().devicePixelRatio(), 1);

    t.plugIn();
    t.setUsage(42);
    ASSERT_TRUE(eventually([&] { return t.item->text() == QStringLiteral("42%"); }));
    EXPECT_EQ(t.item->look(), Look::calm);
    EXPECT_EQ(t.item->trayIcon().toolTip(), QStringLiteral("NUVRO 42%"));

    t.setUsage(100, kWall + 2 * 3600 + 5 * 60);
    ASSERT_TRUE(eventually([&] { return t.item->look() == Look::limit; }));
    EXPECT_EQ(t.item->text(), QStringLiteral("2h 05m"));

    t.setStatus("standby", "sleeping");
    ASSERT_TRUE(eventually([&] { return t.item->look() == Look::asleep; }));
    EXPECT_EQ(t.item->trayIcon().toolTip(), QStringLiteral("NUVRO z"));

    // A layout change alone redraws: eyes only leaves a 16 point wide icon.
    t.setStatus("face", "happy");
    t.setUsage(50);
    t.model->setMenuShows(app::MenuShows::eyes);
    ASSERT_TRUE(eventually([&] {
        const QImage image = t.item->currentImage();
        return t.item->look() == Look::calm &&
               image.width() == static_cast<int>(std::ceil(16 * image.devicePixelRatio()));
    }));
    t.item->show();
    EXPECT_FALSE(t.item->animating());
}

TEST(StatusItem, ABurstOfChangesRedrawsOnce) {
    Tray t;
    t.plugIn();
    t.showUsage(10, QStringLiteral("10%"));
    const int before = t.item->redrawCount();
    for (int pct : {20, 30, 40, 50}) {
        t.setUsage(pct);
    }
    t.model->setMenuShows(app::MenuShows::number);
    EXPECT_EQ(t.item->redrawCount(), before);  // nothing drawn in the middle of the burst
    ASSERT_TRUE(eventually([&] { return t.item->redrawCount() > before; }));
    EXPECT_EQ(t.item->redrawCount(), before + 1);
    EXPECT_EQ(t.item->text(), QStringLiteral("50%"));
    QTest::qWait(200);  // longer than the debounce: no second redraw follows
    EXPECT_EQ(t.item->redrawCount(), before + 1);
}

TEST(StatusItem, ShakesOncePerEntryIntoRed) {
    Tray t;
    t.plugIn();
    struct Step {
        double pct;
        const char* text;
        bool shakes;
    };
    const Step steps[] = {
        {85, "85%", false}, {95, "95%", true}, {96, "96%", false},   {99, "99%", false},
        {80, "80%", false}, {93, "93%", true}, {100, "100%", false}, {97, "97%", true},
        {50, "50%", false}, {90, "90%", true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text);
        t.showUsage(step.pct, QString::fromUtf8(step.text));
        if (!step.shakes) {
            EXPECT_FALSE(t.item->animating());
            continue;
        }
        ASSERT_EQ(t.item->animation(), Animation::shake);
        EXPECT_EQ(t.item->openness(), 1);
        // A twelfth of the way in, the first swing peaks.
        t.advance(0.5 / 12, [&] { return std::abs(t.item->shake() - 1.375) < 1e-6; });
        t.finishAnimation();
    }
}

/// Starts a blink now (the next one never comes) and waits for its first frame.
void blinkOnce(Tray& t) {
    int delays = 0;
    t.item->setBlinkDelayForTest([delays]() mutable { return delays++ == 0 ? 0.0 : kNever; });
    ASSERT_TRUE(eventually([&] { return t.item->animation() == Animation::blink; }));
}

/// Moves the clock from blink frame `from` to `to` (a microsecond past it, against rounding)
/// and waits for that frame.
void stepBlink(Tray& t, std::size_t from, std::size_t to) {
    const auto frames = blinkFrames();
    t.advance(frames[to].at - frames[from].at + 1e-6,
              [&] { return t.item->openness() == frames[to].openness; });
}

// The eyes close and reopen frame by frame: the first frame shows as the blink starts, each
// next one when the clock reaches it, the last with the eyes open again.
TEST(StatusItem, BlinkClosesAndReopens) {
    Tray t;
    t.plugIn();
    t.showUsage(42, QStringLiteral("42%"));
    blinkOnce(t);
    EXPECT_TRUE(t.item->blinkPending());  // the next one is already scheduled
    const auto frames = blinkFrames();
    EXPECT_EQ(t.item->openness(), frames[0].openness);
    double shut = 1;
    for (std::size_t i = 1; i + 1 < frames.size(); ++i) {
        SCOPED_TRACE(i);
        stepBlink(t, i - 1, i);
        EXPECT_TRUE(t.item->animating());
        shut = std::min(shut, t.item->openness());
    }
    EXPECT_LT(shut, 0.15);  // nearly shut at the bottom
    t.finishAnimation();
    EXPECT_TRUE(t.item->blinkPending());
}

// A blink's pictures are painted on the look's first blink and kept: the next blink paints
// nothing and hands the tray the same pictures; every frame is handed over once, the eyes at
// rest included, and a redraw with nothing changed hands over nothing.
TEST(StatusItem, BlinksReuseTheirPicturesAndHandOverOnlyChanges) {
    Tray t;
    t.plugIn();
    t.showUsage(42, QStringLiteral("42%"));
    const auto frames = blinkFrames();
    std::vector<std::vector<qint64>> shown;
    QObject::connect(t.item.get(), &StatusItemController::redrawn, t.item.get(), [&] {
        if (!shown.empty() &&
            (shown.back().empty() || shown.back().back() != t.item->currentImage().cacheKey())) {
            shown.back().push_back(t.item->currentImage().cacheKey());
        }
    });
    const qint64 rest = t.item->currentImage().cacheKey();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        shown.emplace_back();
        const int handed = t.item->redrawCount();
        const int drawn = t.item->picturesDrawn();
        blinkOnce(t);
        for (std::size_t i = 1; i < frames.size(); ++i) {
            stepBlink(t, i - 1, i);
        }
        ASSERT_TRUE(eventually([&] { return !t.item->animating(); }));
        EXPECT_EQ(t.item->redrawCount() - handed, static_cast<int>(frames.size()));
        EXPECT_EQ(t.item->picturesDrawn() - drawn,
                  round == 0 ? static_cast<int>(frames.size()) - 1 : 0);
        ASSERT_FALSE(shown.back().empty());
        EXPECT_EQ(shown.back().back(), rest);
    }
    EXPECT_EQ(shown[0], shown[1]);

    // A change of the model that leaves the picture as it is.
    QSignalSpy passes(t.item.get(), &StatusItemController::redrawn);
    const int handed = t.item->redrawCount();
    t.setStatus("face", "happy");
    ASSERT_TRUE(passes.wait(5000));
    EXPECT_EQ(t.item->redrawCount(), handed);
    EXPECT_EQ(t.item->currentImage().cacheKey(), rest);
}

// A blink reads the model once, as it starts: its frames show the look read then, and what
// changed with no signal from the model (the figure grew old) shows from the next blink on.
TEST(StatusItem, ABlinkReadsTheModelOnceAndItsFramesKeepThatLook) {
    Tray t;
    t.plugIn();
    t.setUsage(42, std::nullopt, kWall);
    ASSERT_TRUE(eventually([&] { return t.item->text() == QStringLiteral("42%"); }));
    drainPosted();
    blinkOnce(t);
    EXPECT_FALSE(t.item->dim());
    const qint64 firstFrame = t.item->currentImage().cacheKey();

    t.wall = kWall + model::kFreshFor + 60;
    const auto frames = blinkFrames();
    for (std::size_t i = 1; i + 1 < frames.size(); ++i) {
        SCOPED_TRACE(i);
        stepBlink(t, i - 1, i);
        EXPECT_FALSE(t.item->dim());
    }
    t.finishAnimation();
    EXPECT_FALSE(t.item->dim());

    blinkOnce(t);
    EXPECT_TRUE(t.item->dim());
    EXPECT_EQ(t.item->openness(), frames[0].openness);
    EXPECT_NE(t.item->currentImage().cacheKey(), firstFrame);  // the faint look's own pictures
}

// Only the countdown at the limit reads the clock: the half-minute redraw runs while it shows.
TEST(StatusItem, TheHalfMinuteRedrawRunsOnlyWhileTheCountdownShows) {
    Tray t;
    EXPECT_FALSE(t.item->countdownTicking());
    t.plugIn();
    struct Step {
        double pct;
        std::optional<double> reset;
        Look look;
        bool ticking;
    };
    const Step steps[] = {
        {42, std::nullopt, Look::calm, false}, {100, kWall + 7500, Look::limit, true},
        {95, std::nullopt, Look::red, false},  {100, std::nullopt, Look::limit, true},
        {10, kWall + 7500, Look::calm, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.pct);
        t.setUsage(step.pct, step.reset);
        ASSERT_TRUE(eventually([&] { return t.item->look() == step.look; }));
        EXPECT_EQ(t.item->countdownTicking(), step.ticking);
    }
}

TEST(StatusItem, AShakeInterruptingABlinkKeepsTheEyesHalfClosedUntilItEnds) {
    Tray t;
    t.plugIn();
    t.showUsage(42, QStringLiteral("42%"));
    blinkOnce(t);
    const BlinkFrame shut = blinkFrames()[2];
    stepBlink(t, 0, 2);

    t.showUsage(95, QStringLiteral("95%"));
    ASSERT_EQ(t.item->animation(), Animation::shake);
    // Past the blink's own end: the eyes stay as the blink left them while the shake runs.
    const int drawn = t.item->picturesDrawn();
    t.advance(0.2, [&] { return std::abs(t.item->shake() - shakeOffset(0.4)) < 1e-6; });
    EXPECT_EQ(t.item->openness(), shut.openness);
    EXPECT_GT(t.item->picturesDrawn(), drawn);  // a shake paints its own frames
    t.finishAnimation();
}

TEST(StatusItem, NoBlinkWhileAtTheLimitAsleepOrUnplugged) {
    struct Case {
        const char* name;
        Look look;
        std::function<void(Tray&)> quiet;
        std::function<void(Tray&)> wake;
    };
    const Case cases[] = {
        {"limit", Look::limit,
         [](Tray& t) {
             t.plugIn();
             t.setUsage(100);
         },
         [](Tray& t) { t.setUsage(60); }},
        {"asleep", Look::asleep,
         [](Tray& t) {
             t.plugIn();
             t.setUsage(60);
             t.setStatus("standby", "happy");
         },
         [](Tray& t) { t.setStatus("face", "happy"); }},
        {"unplugged", Look::unplugged, [](Tray& t) { t.setUsage(60); },
         [](Tray& t) { t.plugIn(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tray t;
        c.quiet(t);
        ASSERT_TRUE(
            eventually([&] { return t.item->look() == c.look && t.item->redrawCount() > 1; }));
        bool blinked = false;
        QObject::connect(t.item.get(), &StatusItemController::redrawn, t.item.get(),
                         [&] { blinked = blinked || t.item->animating(); });
        t.item->setBlinkDelayForTest([] { return 0.002; });
        const int checks = t.item->blinkChecks();
        ASSERT_TRUE(eventually([&] { return t.item->blinkChecks() >= checks + 3; }));
        EXPECT_FALSE(blinked);
        EXPECT_FALSE(t.item->animating());
        EXPECT_TRUE(t.item->blinkPending());
        // Awake again, the same timer blinks.
        c.wake(t);
        ASSERT_TRUE(eventually([&] { return t.item->animation() == Animation::blink; }));
    }
}

TEST(StatusItem, ClickTogglesAndTheMenuOffersOpenSettingsQuit) {
    Tray t;
    EXPECT_EQ(t.item->trayIcon().contextMenu(), &t.item->contextMenu());
    QStringList texts;
    std::vector<QAction*> actions;
    for (QAction* action : t.item->contextMenu().actions()) {
        if (!action->isSeparator()) {
            texts << action->text();
            actions.push_back(action);
        }
    }
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("Open NUVRO Link"),
                           QString::fromUtf8("Settings\xE2\x80\xA6"), QStringLiteral("Quit")}));
    ASSERT_EQ(actions.size(), 3u);
    actions[0]->trigger();
    actions[1]->trigger();
    actions[2]->trigger();
    EXPECT_EQ(t.opens, 1);
    EXPECT_EQ(t.settingsOpened, 1);
    EXPECT_EQ(t.quits, 1);

    emit t.item->trayIcon().activated(QSystemTrayIcon::Trigger);
    emit t.item->trayIcon().activated(QSystemTrayIcon::Context);
    EXPECT_EQ(t.toggles, 1);
    EXPECT_EQ(t.opens, 1);
}

}  // namespace
}  // namespace nuvro::ui
