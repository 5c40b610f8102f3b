// Near-limit notifications from end to end: a loopback provider's figures, read by the real
// sources and published by the engine, reach the app model, whose notices go out over a private
// session bus to a fake desktop notification server, which records them; a click on one comes
// back to the app.
#include "app/model/app_model.h"
#include "app/qt_main_queue.h"
#include "fake_notifications.h"
#include "integration/provider_storm.h"
#include "link/engine.h"
#include "platform/notifier.h"
#include "qt_test_support.h"
#include "support/settings_store.h"
#include "testing/scoped_env.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace nuvro {
namespace {

using testing::FakeNotifications;
using testing::StormFigures;

constexpr double kT0 = 1'750'000'000.0;  // Sun 15 Jun 2025 15:06:40 UTC

TEST(NoticeFlow, FiguresMovingThroughTheThresholdsAndAResetReachTheDesktopOnceEach) {
    testing::ScopedTimeZone utc("UTC");
    testing::ensureQtApp();
    testing::TempDir dir;
    testing::PrivateBus bus(dir.path());
    ASSERT_TRUE(bus.running());
    FakeNotifications server;
    ASSERT_TRUE(server.serveOn(bus.connect(QStringLiteral("notifications"))));

    testing::FakeClock clock(kT0);
    std::mutex logMutex;
    std::vector<std::string> sourceLog;
    testing::ProviderStorm storm(clock, [&](std::string line) {
        std::lock_guard lock(logMutex);
        sourceLog.push_back(std::move(line));
    });

    int clicks = 0;
    std::vector<std::string> failures;
    platform::FreedesktopNotifier notifier(
        bus.connect(QStringLiteral("app")),
        {[&] { ++clicks; }, [&](const std::string& why) { failures.push_back(why); }});
    support::SettingsStore settings(dir / "settings.json");
    app::AppModelHooks hooks;
    hooks.now = [&] { return clock.now(); };
    hooks.notify = [&](const app::Notice& notice) {
        notifier.show(app::noticeTopic(notice), notice.text);
    };
    app::AppModel model(settings, hooks);
    model.setSwitch("notifyAt75", true);  // off by default; on here so every kind is seen
    app::ModelListener listener(model);
    app::QtMainQueue main;
    link::EngineConfig config{clock, main, listener, storm.sources()};
    config.discover = [] { return std::vector<std::string>{}; };
    config.log = [](const std::string&) {};
    config.usageInterval = 0;
    link::Engine engine(std::move(config));

    // Each step: new figures on the server, two minutes later (past the pause the engine asks of
    // the sources) a poll, and the model holding both providers' new figure.
    long long reset = static_cast<long long>(kT0) + 3600;
    auto step = [&](double five) {
        storm.setFigures(StormFigures{five, 10, reset, reset + 86'400});
        clock.advance(121);
        engine.refresh(false);
        return testing::runEventsUntil([&] {
            return model.claude() && model.claude()->five.pct == five && model.openai() &&
                   model.openai()->five.pct == five;
        });
    };
    std::vector<std::string> expected;
    auto told = [&](std::size_t count) {
        return testing::runEventsUntil([&] { return server.calls.size() >= count; }, 5);
    };
    auto both = [&](const std::string& rest) {
        expected.push_back("Claude · 5-hour session " + rest);
        expected.push_back("OpenAI · 5-hour session " + rest);
    };

    ASSERT_TRUE(step(70));  // the first figures are only a baseline
    ASSERT_TRUE(step(76));
    both("at 76 % · resets 16:06");
    ASSERT_TRUE(told(expected.size()));
    ASSERT_TRUE(step(74));  // wavering under 75 does not re-arm it
    ASSERT_TRUE(step(76));
    ASSERT_TRUE(step(91));
    both("at 91 % · resets 16:06");
    ASSERT_TRUE(told(expected.size()));
    ASSERT_TRUE(step(100));
    both("at 100 % · resets 16:06");
    ASSERT_TRUE(told(expected.size()));
    // The window's reset time passes and the next window starts low.
    clock.advance(3600);
    reset += 18'000;
    ASSERT_TRUE(step(2));
    both("has reset");
    ASSERT_TRUE(told(expected.size()));
    // Nothing more is on its way: a last poll with the same figures tells nothing.
    ASSERT_TRUE(step(2));
    testing::runEventsUntil([] { return false; }, 0.3);

    std::vector<std::string> summaries;
    for (const auto& call : server.calls) {
        summaries.push_back(call.summary.toStdString());
        EXPECT_EQ(call.appName.toStdString(), "NUVRO Link");
    }
    EXPECT_EQ(summaries, expected);
    EXPECT_TRUE(failures.empty());
    // Each window's newest notice takes the place of its last one.
    EXPECT_EQ(server.calls[2].replacesId, server.calls[0].id);
    EXPECT_EQ(server.calls[3].replacesId, server.calls[1].id);

    // A click on the newest notice comes back to the app.
    ASSERT_TRUE(FakeNotifications::emitActionInvoked(bus.connect(QStringLiteral("notifications")),
                                                     server.calls.back().id,
                                                     QStringLiteral("default")));
    EXPECT_TRUE(testing::runEventsUntil([&] { return clicks == 1; }));
}

}  // namespace
}  // namespace nuvro
