// The texts and judgements the popover and the settings pages show.
#include "app/rules/view_texts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nuvro::app {
namespace {

// Sets only the two link flags. Stat, firmware and last reply keep the defaults of DeviceInfo, so
// a test adds just the state it is about.
model::DeviceInfo device(bool connected, bool answering) {
    model::DeviceInfo d;
    d.connected = connected;
    d.answering = answering;
    return d;
}

// Takes the device by value, so a shared base such as awake stays unchanged. The stat starts from
// defaultStat(), which reports no battery; BatteryView relies on that.
model::DeviceInfo withStat(model::DeviceInfo d, std::string screen, std::string mood) {
    d.stat = model::defaultStat();
    d.stat->screen = std::move(screen);
    d.stat->mood = std::move(mood);
    return d;
}

// The rows with a figure of 100 in the unplugged, silent and standby cases prove the order: each
// of those states hides "Limit reached". The figure is compared unrounded, so 99.99 is still
// "Almost at the limit" and 74.9 is still "counting".
TEST(StatusLine, FollowsTheFirstRuleThatApplies) {
    const auto awake = device(true, true);
    const auto asleep = withStat(awake, "standby", "");
    struct Case {
        model::DeviceInfo device;
        std::optional<MenuFigure> figure;
        const char* line;
    } cases[] = {
        {device(false, false), MenuFigure{100, {}}, "Plug NUVRO in"},
        {device(true, false), MenuFigure{100, {}}, "Saying hello to NUVRO\u2026"},
        {asleep, MenuFigure{100, {}}, "NUVRO is asleep"},
        {withStat(awake, "usage", "sleeping"), std::nullopt, "NUVRO is asleep"},
        {withStat(awake, "usage", "happy"), MenuFigure{42, {}}, "NUVRO is counting"},
        {awake, MenuFigure{100, {}}, "Limit reached"},
        {awake, MenuFigure{99.99, {}}, "Almost at the limit"},
        {awake, MenuFigure{90, {}}, "Almost at the limit"},
        {awake, MenuFigure{75, {}}, "Getting busy"},
        {awake, MenuFigure{74.9, {}}, "NUVRO is counting"},
        {awake, std::nullopt, "NUVRO is counting"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(statusLine(c.device, c.figure), c.line) << c.line;
    }
}

TEST(DeviceDetail, NamesFirmwareAndTheLastReply) {
    // The clock is passed in, so ages are exact: a reply at now - 42 reads "42 s ago", while one
    // second reads "just now".
    const double now = 1'750'000'000;
    auto d = device(true, true);
    EXPECT_EQ(deviceDetail(d, now), "connecting");
    d.firmware = "1.4.2";
    EXPECT_EQ(deviceDetail(d, now), "Firmware 1.4.2 \u00b7 connecting");
    d.lastReply = now - 42;
    EXPECT_EQ(deviceDetail(d, now), "Firmware 1.4.2 \u00b7 synced 42 s ago");
    d.firmware.reset();
    d.lastReply = now - 1;
    EXPECT_EQ(deviceDetail(d, now), "synced just now");
    // The last reply is still set here, so this shows that being unplugged wins over it.
    d.connected = false;
    EXPECT_EQ(deviceDetail(d, now), "Not plugged in \u00b7 USB-C data cable");
}

// Either the screen or the mood is enough, and the link flags play no part. The match is exact:
// "Standby" with a capital and the mood "asleep" do not count.
TEST(DeviceAsleep, OnlyStandbyScreensAndSleepingMoods) {
    EXPECT_FALSE(deviceAsleep(device(true, true)));
    EXPECT_TRUE(deviceAsleep(withStat(device(true, true), "standby", "happy")));
    EXPECT_TRUE(deviceAsleep(withStat(device(false, false), "", "sleeping")));
    EXPECT_FALSE(deviceAsleep(withStat(device(true, true), "Standby", "asleep")));
}

}  // namespace
}  // namespace nuvro::app

namespace nuvro::app {
namespace {

// The tone follows the raw charge while the text is rounded: 19.6 reads "20%" yet is "low".
// Charging or full outranks low. Only the fill is clamped, so 140 fills 100 and still reads
// "140%"; NaN gives an empty fill and "--".
TEST(BatteryView, ShownOnlyForAPluggedInDeviceWithABatteryAndColouredByCharge) {
    auto d = withStat(device(true, true), "", "");
    EXPECT_FALSE(batteryView(d)) << "no battery";
    d.stat->hasBattery = true;
    struct Case {
        double pct;
        bool charging, full;
        double fill;
        const char* text;
        std::string_view tone;
    } cases[] = {
        {12, true, false, 12, "12%", "charging"},
        {12, false, false, 12, "12%", "low"},
        {19.6, false, false, 19.6, "20%", "low"},
        {20, false, false, 20, "20%", "normal"},
        {100, false, true, 100, "100%", "charging"},
        {0, false, false, 0, "0%", "low"},
        {140, false, false, 100, "140%", "normal"},
        {std::nan(""), false, false, 0, "--", "normal"},
    };
    for (const auto& c : cases) {
        d.stat->pct = c.pct;
        d.stat->charging = c.charging;
        d.stat->full = c.full;
        const auto view = batteryView(d);
        ASSERT_TRUE(view) << c.text;
        EXPECT_EQ(view->fill, c.fill) << c.text;
        EXPECT_EQ(view->text, c.text);
        EXPECT_EQ(view->tone, c.tone) << c.text;
    }
    // The battery is still set on the stat, so only the missing link can hide the view.
    d.connected = false;
    EXPECT_FALSE(batteryView(d)) << "unplugged";
}

}  // namespace
}  // namespace nuvro::app
