// The demo's story: every level for both providers within one cycle, resets that keep their
// promise, a battery that drains and charges to full, a nap, and a cycle that repeats.
#include "app/demo/demo_scenario.h"

#include "app/rules/choices.h"

#include <gtest/gtest.h>

#include <set>

namespace nuvro::app {
namespace {

constexpr double kWall = 1'750'000'000;

TEST(DemoScenario, EachProviderPassesEveryLevelAndResetsWhenItSaid) {
    for (model::Provider provider : model::kProviders) {
        SCOPED_TRACE(model::rawValue(provider));
        std::set<Level> levels;
        std::optional<double> promisedReset;
        bool reset = false;
        double last = -1;
        for (double t = 0; t < kDemoCycle; t += 1) {
            const DemoMoment m = demoMoment(t, kWall + t);  // the wall clock runs with the story
            const model::ProviderUsage& usage = *m.usage.usage(provider);
            const double pct = *usage.five.pct;
            levels.insert(levelOf(pct));
            EXPECT_GT(*usage.five.reset, kWall + t);
            EXPECT_EQ(*usage.week.reset, kWall + 3.5 * 86400);  // fixed for the whole run
            EXPECT_EQ(usage.source, kDemoSource);
            if (last >= 0 && pct < last) {
                // The figure only falls at the reset, and when it was promised.
                EXPECT_FALSE(reset) << "fell twice, at " << t;
                ASSERT_TRUE(promisedReset.has_value());
                EXPECT_NEAR(*promisedReset, kWall + t, 1.0) << t;
                EXPECT_LT(pct, 10) << t;
                reset = true;
            }
            promisedReset = usage.five.reset;
            last = pct;
        }
        EXPECT_EQ(levels, (std::set<Level>{Level::calm, Level::amber, Level::red, Level::limit}));
    }
}

TEST(DemoScenario, AWeekLaterTheWeeklyResetIsStillAhead) {
    const double weekLater = 8 * 86400;
    const DemoMoment m = demoMoment(weekLater, kWall + weekLater);
    EXPECT_EQ(*m.usage.claude->week.reset, kWall + 10.5 * 86400);
}

TEST(DemoScenario, TheDeviceDrainsChargesToFullAndNapsOnce) {
    bool charged = false;
    bool drained = false;
    int naps = 0;
    bool asleep = false;
    for (double t = 0; t < kDemoCycle; t += 1) {
        const DemoDeviceState d = demoMoment(t, kWall).device;
        EXPECT_GE(d.batteryPct, 0);
        EXPECT_LE(d.batteryPct, 100);
        drained = drained || (!d.charging && d.batteryPct < 50);
        charged = charged || (d.batteryPct == 100 && !d.charging);
        naps += d.asleep && !asleep ? 1 : 0;
        asleep = d.asleep;
    }
    EXPECT_TRUE(drained);
    EXPECT_TRUE(charged);
    EXPECT_EQ(naps, 1);
    EXPECT_FALSE(asleep);  // awake again by the end of the cycle
}

TEST(DemoScenario, TheStoryRepeatsAndAnyTimeIsAMoment) {
    const struct {
        double first;
        double second;
    } same[] = {{0, kDemoCycle}, {17.5, 17.5 + 3 * kDemoCycle}, {-10, kDemoCycle - 10}};
    for (const auto& c : same) {
        SCOPED_TRACE(c.first);
        const DemoMoment a = demoMoment(c.first, kWall);
        const DemoMoment b = demoMoment(c.second, kWall);
        for (model::Provider provider : model::kProviders) {
            const auto& first = *a.usage.usage(provider);
            const auto& second = *b.usage.usage(provider);
            EXPECT_EQ(first.five.pct, second.five.pct);
            EXPECT_EQ(first.five.reset, second.five.reset);
            EXPECT_EQ(first.week.pct, second.week.pct);
        }
        EXPECT_EQ(a.usage.sessions, b.usage.sessions);
        EXPECT_EQ(a.device.batteryPct, b.device.batteryPct);
        EXPECT_EQ(a.device.asleep, b.device.asleep);
    }
}

}  // namespace
}  // namespace nuvro::app
