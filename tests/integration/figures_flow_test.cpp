// What the computer shows of the figures, from end to end: replies shaped like today's
// endpoints', read by the real sources from a loopback server and published by the engine, reach
// the app model, the popover's values, the status report and the notifications; a server that
// stops answering leaves figures that say they are old.
#include "app/cli/model_report.h"
#include "app/model/app_model.h"
#include "app/pages/page_values.h"
#include "app/qt_main_queue.h"
#include "integration/provider_storm.h"
#include "link/engine.h"
#include "qt_test_support.h"
#include "support/settings_store.h"

#include <QVariantMap>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace nuvro {
namespace {

constexpr double kT0 = 1'750'000'000.0;

struct Flow {
    testing::FakeClock clock{kT0};
    testing::ProviderStorm storm{clock, [](std::string) {}};
    testing::TempDir dir;
    support::SettingsStore settings{dir / "settings.json"};
    std::vector<app::Notice> told;
    app::AppModelHooks hooks = [this] {
        app::AppModelHooks h;
        h.now = [this] { return clock.now(); };
        h.notify = [this](const app::Notice& notice) { told.push_back(notice); };
        return h;
    }();
    app::AppModel model{settings, hooks};
    app::ModelListener listener{model};
    app::QtMainQueue main;
    link::Engine engine{[this] {
        link::EngineConfig config{clock, main, listener, storm.sources()};
        config.discover = [] { return std::vector<std::string>{}; };
        config.log = [](const std::string&) {};
        config.usageInterval = 0;
        return config;
    }()};

    // Two minutes on (past the pause between requests), a poll, and its publication.
    bool poll(const std::function<bool()>& until) {
        clock.advance(121);
        engine.refresh(false);
        return testing::runEventsUntil(until);
    }

    app::StatusReport report() { return app::buildReport(app::reportInput(model, clock.now())); }
    nlohmann::json json() { return nlohmann::json::parse(app::reportJSON(report())); }
    nlohmann::json waybar() {
        return nlohmann::json::parse(app::reportWaybar(report(), clock.now()));
    }
};

std::string claudeReply(double sonnet, long long reset) {
    return nlohmann::json{{"five_hour", {{"utilization", 12.0}, {"resets_at", reset - 6 * 86400}}},
                          {"seven_day", {{"utilization", 40.0}, {"resets_at", reset}}},
                          {"seven_day_opus", nullptr},
                          {"seven_day_sonnet", {{"utilization", sonnet}, {"resets_at", reset}}}}
        .dump();
}

TEST(FiguresFlow, ABindingModelLimitAMonthlyWindowAndAServerThatStops) {
    testing::ensureQtApp();
    Flow f;
    const auto reset = static_cast<long long>(kT0) + 6 * 86400 + 3600;
    f.storm.setBody(false, claudeReply(50, reset));
    // A Codex plan whose only allowance runs 30 days (43,200 minutes).
    f.storm.setBody(true,
                    nlohmann::json{{"plan_type", "plus"},
                                   {"rate_limit",
                                    {{"primary_window",
                                      {{"used_percent", 12},
                                       {"limit_window_seconds", 2'592'000},
                                       {"reset_at", static_cast<long long>(kT0) + 24 * 86400}}}}}}
                        .dump());
    ASSERT_TRUE(f.poll([&] { return f.model.claude() && f.model.openai(); }));
    EXPECT_TRUE(f.told.empty()) << "the first figures are only a baseline";

    // Sonnet's own weekly cap reaches 100 % while the account's week stands at 40 %.
    f.storm.setBody(false, claudeReply(100, reset));
    ASSERT_TRUE(f.poll([&] {
        return f.model.claude() && !f.model.claude()->scoped.empty() &&
               f.model.claude()->scoped[0].pct == 100;
    }));
    ASSERT_TRUE(f.model.menuFigure());
    EXPECT_EQ(app::levelOf(f.model.menuFigure()->pct), app::Level::limit);

    const QVariantMap claude = app::usageValue(f.model.claude(), f.clock.now()).toMap();
    const QVariantList scoped = claude.value(QStringLiteral("scoped")).toList();
    ASSERT_EQ(scoped.size(), 1);
    EXPECT_EQ(scoped[0].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Sonnet"));
    EXPECT_EQ(scoped[0].toMap().value(QStringLiteral("level")).toString(), QStringLiteral("limit"));
    const QVariantMap openai = app::usageValue(f.model.openai(), f.clock.now()).toMap();
    EXPECT_EQ(openai.value(QStringLiteral("week")).toMap().value(QStringLiteral("name")).toString(),
              QStringLiteral("This month"));

    auto json = f.json();
    EXPECT_EQ(json["claude"]["level"], "limit");
    EXPECT_EQ(json["level"], "limit");
    ASSERT_TRUE(json["claude"]["scoped"].is_array());
    EXPECT_EQ(json["claude"]["scoped"][0]["name"], "Sonnet");
    EXPECT_EQ(json["claude"]["scoped"][0]["percent"], 100);
    EXPECT_EQ(json["openai"]["week"]["name"], "This month");
    EXPECT_EQ(json["claude"]["stale"], false);
    auto bar = f.waybar();
    EXPECT_NE(std::find(bar["class"].begin(), bar["class"].end(), "limit"), bar["class"].end())
        << bar.dump();
    EXPECT_EQ(bar["percentage"], 100);

    ASSERT_EQ(f.told.size(), 1u);
    EXPECT_EQ(f.told[0].kind, app::NoticeKind::limit);
    EXPECT_NE(f.told[0].text.find("Sonnet"), std::string::npos) << f.told[0].text;

    // The server stops answering: within two polling intervals the figures say they are old.
    f.storm.setMode(testing::StormMode::serverError);
    ASSERT_TRUE(f.poll([&] { return true; }));
    // The tray's figure is judged at each publication, the report when it is asked for.
    ASSERT_TRUE(f.poll([&] { return f.model.menuFigure() && f.model.menuFigure()->stale; }));
    EXPECT_EQ(f.json()["claude"]["stale"], true) << f.json().dump();
    EXPECT_EQ(f.json()["openai"]["stale"], true);
    auto stale = f.waybar();
    EXPECT_NE(std::find(stale["class"].begin(), stale["class"].end(), "stale"),
              stale["class"].end())
        << stale.dump();
}

TEST(FiguresFlow, ASteadyClimbWarnsOnceThatThePaceReachesTheLimitBeforeTheReset) {
    testing::ensureQtApp();
    Flow f;
    f.model.setSwitch("notifyOnPace", true);
    const auto reset = static_cast<long long>(kT0) + 4 * 3600;
    // Both providers' 5-hour figures climb a point every poll, about 30 points an hour: from 20 %
    // the limit comes in under three hours, before the reset in four.
    double five = 20;
    std::string paceLine;
    for (int poll = 0; poll < 40; ++poll) {
        f.storm.setFigures(testing::StormFigures{five, 10, reset, reset + 86'400});
        ASSERT_TRUE(f.poll([&] {
            return f.model.claude() && f.model.claude()->five.pct == five && f.model.openai() &&
                   f.model.openai()->five.pct == five;
        })) << poll;
        five += 1;
        const auto pace = f.model.pace(model::Provider::claude, false, f.clock.now());
        if (pace && pace->limitAt) {
            break;
        }
    }
    const double now = f.clock.now();
    const auto pace = f.model.pace(model::Provider::claude, false, now);
    ASSERT_TRUE(pace && pace->limitAt) << "no projection after 40 polls";
    // The popover's line and the report's time to the limit tell the same projection.
    const QVariantMap claude =
        app::usageValue(f.model.claude(), now, f.model.paces(model::Provider::claude, now)).toMap();
    const QString line =
        claude.value(QStringLiteral("five")).toMap().value(QStringLiteral("paceText")).toString();
    EXPECT_TRUE(line.startsWith(QStringLiteral("At this pace: limit in "))) << line.toStdString();
    auto json = f.json();
    ASSERT_TRUE(json["claude"]["five"]["eta_limit"].is_number()) << json["claude"]["five"].dump();
    EXPECT_NEAR(json["claude"]["five"]["eta_limit"].get<double>(), *pace->limitAt, 1);
    EXPECT_EQ(QString::fromStdString(json["claude"]["five"]["pace"]["text"].get<std::string>()),
              line);
    EXPECT_LT(*pace->limitAt, static_cast<double>(reset));

    // The warning comes once per window and provider, however long the climb goes on.
    for (int poll = 0; poll < 5; ++poll) {
        f.storm.setFigures(testing::StormFigures{five, 10, reset, reset + 86'400});
        ASSERT_TRUE(f.poll([&] { return f.model.claude()->five.pct == five; }));
        five += 1;
    }
    std::vector<std::string> warnings;
    for (const auto& notice : f.told) {
        if (notice.kind == app::NoticeKind::pace) {
            warnings.push_back(notice.text);
        }
    }
    ASSERT_EQ(warnings.size(), 2u) << ::testing::PrintToString(warnings);
    EXPECT_EQ(warnings[0].rfind("Claude \u00b7 5-hour session at ", 0), 0u) << warnings[0];
    EXPECT_NE(warnings[0].find("at this pace the limit comes at "), std::string::npos);
}

}  // namespace
}  // namespace nuvro
