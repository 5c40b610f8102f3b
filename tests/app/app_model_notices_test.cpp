// The model's side of notifications: the stored switches, and which publications reach the
// notify hook (live and fallback figures, providers switched off and on).
#include "app/model/app_model.h"
#include "sources/openai/session_logs.h"
#include "support/settings_store.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuvro::app {
namespace {

constexpr double kNow = 1'750'000'000.0;

struct NoticeFixture {
    testing::TempDir dir;
    support::SettingsStore settings{dir / "settings.json"};
    std::vector<Notice> told;
    std::vector<std::string> log;
    std::unique_ptr<AppModel> model;

    AppModel& make() {
        AppModelHooks hooks;
        hooks.now = [] { return kNow; };
        hooks.log = [this](const std::string& line) { log.push_back(line); };
        hooks.notify = [this](const Notice& notice) { told.push_back(notice); };
        model = std::make_unique<AppModel>(settings, hooks);
        return *model;
    }

    // One publication: Claude's and OpenAI's 5-hour figures (absent: no figures), resetting in an
    // hour unless `reset` says otherwise.
    void publish(std::optional<double> claude, std::optional<double> openai, bool claudeLive = true,
                 const std::string& openaiSource = "live feed", double reset = kNow + 3600,
                 bool showClaude = true) {
        model::UsageSnapshot snapshot;
        auto figures = [&](double pct, const std::string& source) {
            model::ProviderUsage usage;
            usage.five = {pct, reset};
            usage.week = {10.0, kNow + 86'400};
            usage.source = source;
            return usage;
        };
        if (claude && showClaude) {
            snapshot.claude = figures(*claude, claudeLive ? "Anthropic live" : "Claude app");
        }
        if (openai) {
            snapshot.openai = figures(*openai, openaiSource);
        }
        model->applyUsage(snapshot, "", claudeLive, true, showClaude, true);
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Notice& notice : told) {
            out.push_back(notice.text);
        }
        return out;
    }
};

TEST(AppModelNotices, SwitchesStartAsDefaultsReadWhatIsStoredAndStoreEachFlip) {
    {
        NoticeFixture f;
        const auto& m = f.make();
        EXPECT_EQ(m.noticeSwitches(), NoticeSwitches{});
        EXPECT_FALSE(m.switchOn("notifyAt75"));
        EXPECT_TRUE(m.switchOn("notifyAt90") && m.switchOn("notifyAtLimit") &&
                    m.switchOn("notifyOnReset"));
    }
    NoticeFixture f;
    f.settings.setBoolean(support::kNotifyAt75Key, true);
    f.settings.setBoolean(support::kNotifyAtLimitKey, false);
    f.settings.setString(support::kNotifyAt90Key, "no");  // not a boolean: the default stands
    auto& m = f.make();
    EXPECT_EQ(m.noticeSwitches(), (NoticeSwitches{true, true, false, true}));

    m.setSwitch("notifyOnReset", false);
    m.setSwitch("notifyAt90", false);
    m.setSwitch("notifyAtNoon", true);  // no such switch: nothing stored
    EXPECT_EQ(f.settings.boolean(support::kNotifyOnResetKey), false);
    EXPECT_EQ(f.settings.boolean(support::kNotifyAt90Key), false);
    EXPECT_EQ(m.noticeSwitches(), (NoticeSwitches{true, false, false, false}));
    EXPECT_FALSE(f.settings.boolean("notifyAtNoon"));
}

TEST(AppModelNotices, ACrossingInAPublicationReachesTheHookAndTheLog) {
    NoticeFixture f;
    f.make();
    f.publish(70, 20);  // the first figures only set the baseline
    EXPECT_TRUE(f.told.empty());

    f.publish(91, 20);

    ASSERT_EQ(f.told.size(), 1u);
    EXPECT_EQ(f.told[0].provider, model::Provider::claude);
    EXPECT_EQ(f.told[0].window, NoticeWindow::five);
    EXPECT_EQ(f.told[0].kind, NoticeKind::warn90);
    EXPECT_NE(std::find(f.log.begin(), f.log.end(), "Notice: " + f.told[0].text), f.log.end());
}

TEST(AppModelNotices, FallbackFiguresFromBeforeTheResetTellNothing) {
    struct Case {
        const char* name;
        bool claudeLive;
        std::string openaiSource;
        double reset;
        std::size_t told;  // crossings told when both providers jump from 70 to 95
    };
    const std::string logs(sources::kSessionLogSource);
    const Case cases[] = {
        {"live figures are told", true, "live feed", kNow + 3600, 2},
        {"fallbacks still in their window are told", false, logs, kNow + 3600, 2},
        {"fallbacks past their reset are stale", false, logs, kNow - 60, 0},
        // Past its reset, even a live figure belongs to a window that is over: it reads 0.
        {"past the reset nothing is told, live or not", true, logs, kNow - 60, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NoticeFixture f;
        f.make();
        f.publish(70, 70, c.claudeLive, c.openaiSource, c.reset);
        f.publish(95, 95, c.claudeLive, c.openaiSource, c.reset);
        EXPECT_EQ(f.told.size(), c.told);
    }
}

TEST(AppModelNotices, AModelLimitAndALongWindowAreToldByTheirNames) {
    NoticeFixture f;
    f.make();
    const auto publish = [&](double sonnet, double month) {
        model::UsageSnapshot snapshot;
        snapshot.claude.emplace();
        snapshot.claude->five = {.pct = 10.0, .reset = kNow + 3600};
        snapshot.claude->week = {.pct = 40.0, .reset = kNow + 86'400};
        snapshot.claude->scoped = {{"Sonnet", sonnet, static_cast<std::int64_t>(kNow) + 7200, true},
                                   {"Opus", sonnet, 0, false}};
        snapshot.openai.emplace();
        snapshot.openai->week = {.pct = month, .reset = kNow + 20 * 86'400, .length = 2'592'000};
        f.model->applyUsage(snapshot, "", true, true, true, true);
    };
    publish(50, 50);
    publish(100, 91);
    // Only the limit that applies is told; the Opus limit the reply marks as not applying is not.
    ASSERT_EQ(f.told.size(), 2u) << ::testing::PrintToString(f.texts());
    EXPECT_EQ(f.told[0].kind, NoticeKind::limit);
    EXPECT_EQ(f.told[0].window, NoticeWindow::scoped);
    EXPECT_EQ(f.told[0].text.rfind("Claude \u00b7 Sonnet weekly limit at 100 % \u00b7 resets ", 0),
              0u)
        << f.told[0].text;
    EXPECT_EQ(noticeTopic(f.told[0]), "claude.scoped.Sonnet");
    EXPECT_EQ(f.told[1].text.rfind("OpenAI \u00b7 monthly limit at 91 %", 0), 0u) << f.told[1].text;
}

TEST(AppModelNotices, AProviderSwitchedOffStartsOverWhenItComesBack) {
    NoticeFixture f;
    f.make();
    f.publish(70, std::nullopt);
    f.publish(70, std::nullopt, true, "", kNow + 3600, /*showClaude=*/false);
    f.publish(95, std::nullopt);  // a new baseline, not a crossing
    EXPECT_TRUE(f.told.empty());

    // A poll without figures (an outage) is neither a fall nor a new baseline.
    f.publish(std::nullopt, std::nullopt);
    f.publish(100, std::nullopt);
    EXPECT_EQ(f.texts().size(), 1u);
    EXPECT_EQ(f.told.at(0).kind, NoticeKind::limit);
}

}  // namespace
}  // namespace nuvro::app
