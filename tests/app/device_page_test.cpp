/*
 * Pins the words, colours and options that the device page shows for a given device state, mostly
 * as tables of cases run through one loop. Two builders, answering and withBattery, make the
 * device states, which then go into free functions such as deviceSentence, needsFirmware and
 * deviceFacts. The cards from deviceFacts are read by position, so their order is part of what is
 * tested: battery or power first, battery health or screen second, firmware third. Each test
 * builds its own devices, so no order between tests matters.
 */
#include "app/rules/device_page.h"

#include "app/model/app_model.h"
#include "app/pages/device_settings_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace nuvro::app {
namespace {

// The default version is the one the firmware cases count as up to date, so a device made without
// an argument asks for no update. Passing std::nullopt stands for a device that reports no
// version. The status is left unset, which the settings and night tests rely on.
model::DeviceInfo answering(std::optional<std::string> firmware = "0.5.4") {
    model::DeviceInfo d;
    d.connected = true;
    d.answering = true;
    d.firmware = std::move(firmware);
    return d;
}

// Sets hasBattery on both the device and its status; a device with only the first flag gets
// different cards, as the power test shows. The hours mean time left when discharging and time to
// full when charging. Figures go in unchecked so that cases can pass NaN and infinity.
model::DeviceInfo withBattery(double pct, bool charging, double hours, bool full = false) {
    auto d = answering();
    d.hasBattery = true;
    model::DeviceStat s;
    s.hasBattery = true;
    s.pct = pct;
    s.charging = charging;
    s.hours = hours;
    s.full = full;
    d.stat = s;
    return d;
}

TEST(DevicePage, SentenceFollowsTheLink) {
    model::DeviceInfo none;
    model::DeviceInfo connected;
    connected.connected = true;
    struct Case {
        model::DeviceInfo device;
        Edition edition;
        const char* text;
    };
    // The link decides the sentence and the edition changes just the name in it. A device that is
    // connected but not yet answering gets the greeting, so both flags matter.
    const Case cases[] = {
        {none, Edition::nuvro, "NUVRO is not plugged in."},
        {connected, Edition::nuvro, "Saying hello to NUVRO…"},
        {answering(), Edition::nuvro, "NUVRO, plugged in."},
        {answering(), Edition::plumo, "NUVRO Plumo, plugged in."},
        {none, Edition::vintle, "NUVRO Vintle is not plugged in."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(deviceSentence(c.device, c.edition), c.text);
    }
}

TEST(DevicePage, FirmwareCardOnlyForAnAnsweringDeviceBelowTheExpectedVersion) {
    model::DeviceInfo connected;
    connected.connected = true;
    connected.firmware = "0.5.3";
    struct Case {
        model::DeviceInfo device;
        bool needs;
        const char* value;
        const char* note;
        const char* color;
    };
    // Versions compare part by part as numbers: 0.5.10 is above 0.5.4 although it sorts lower as
    // text, 0.05.4 equals 0.5.4, and 0.5 is below it for want of a third part. An empty or absent
    // version counts as too old when the device answers. Without an answer no update is offered,
    // even at 0.5.3.
    const Case cases[] = {
        {answering("0.5.3"), true, "0.5.3", "0.5.4 is ready", "orangeSoft"},
        {answering("0.5.4"), false, "0.5.4", "Up to date", "ink42"},
        {answering("0.5.10"), false, "0.5.10", "Up to date", "ink42"},
        {answering("0.5"), true, "0.5", "0.5.4 is ready", "orangeSoft"},
        {answering("0.4.99"), true, "0.4.99", "0.5.4 is ready", "orangeSoft"},
        {answering("0.05.4"), false, "0.05.4", "Up to date", "ink42"},
        {answering("1.0"), false, "1.0", "Up to date", "ink42"},
        {answering(""), true, "", "0.5.4 is ready", "orangeSoft"},
        {answering(std::nullopt), true, "--", "0.5.4 is ready", "orangeSoft"},
        {connected, false, "0.5.3", "Up to date", "ink42"},
        {model::DeviceInfo{}, false, "--", "Not connected", "ink42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(needsFirmware(c.device), c.needs);
        EXPECT_EQ(deviceFacts(c.device)[2], (DeviceFact{"Firmware", c.value, c.note, c.color}));
    }
}

TEST(DevicePage, SettingsNeedAnAnsweringDeviceWithAStatus) {
    auto noStatus = answering();
    auto withStatus = answering();
    withStatus.stat = model::DeviceStat{};
    // Keeps the status but stops answering, which proves that a status left over from earlier does
    // not keep the settings available.
    auto gone = withStatus;
    gone.answering = false;
    EXPECT_FALSE(settingsAvailable(model::DeviceInfo{}));
    EXPECT_FALSE(settingsAvailable(noStatus));
    EXPECT_TRUE(settingsAvailable(withStatus));
    EXPECT_FALSE(settingsAvailable(gone));
}

TEST(DevicePage, BatteryCardNotesAndColours) {
    struct Case {
        model::DeviceInfo device;
        const char* value;
        const char* note;
        const char* color;
    };
    // The colour follows the figure before rounding: 19.99 reads 20% yet is red, while exactly 20
    // is not. Charging is green even at 12%, and full wins over charging when both are set. A time
    // of 0.04 or 0.05 hours, about three minutes, is too short to be named. A percentage that is
    // no finite number becomes a dash without turning red or hiding the time left.
    const Case cases[] = {
        {withBattery(19.6, false, 0.04), "20%", "On battery", "red"},
        {withBattery(20, false, 2.5), "20%", "About 2h 30m left", "ink42"},
        {withBattery(19.99, false, 0.5), "20%", "About 30m left", "red"},
        {withBattery(12, true, 1.5), "12%", "Charging · full in 1h 30m", "greenSoft"},
        {withBattery(12, true, 0.05), "12%", "Charging", "greenSoft"},
        {withBattery(100, true, 0, true), "100%", "Full", "greenSoft"},
        {withBattery(80, false, std::nan("")), "80%", "On battery", "ink42"},
        {withBattery(std::nan(""), false, 1), "--", "About 1h 00m left", "ink42"},
        {withBattery(std::numeric_limits<double>::infinity(), false, 0), "--", "On battery",
         "ink42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        EXPECT_EQ(deviceFacts(c.device)[0], (DeviceFact{"Battery", c.value, c.note, c.color}));
    }
}

TEST(DevicePage, BatteryHealthReadsTheFigureAndCycles) {
    struct Case {
        std::int64_t health;
        double cycles;
        const char* value;
        const char* note;
    };
    // 85 is the lowest health called good and 70 the lowest called fair. Cycles round to the
    // nearest whole number, so 120.5 gives 121. NaN, infinity and 1e300, which is finite but too
    // large for an integer, give a dash and leave the health word alone.
    const Case cases[] = {
        {85, 120.5, "Good", "85% of new · 121 cycles"},
        {84, 0, "Fair", "84% of new · 0 cycles"},
        {70, 2.4, "Fair", "70% of new · 2 cycles"},
        {69, 800, "Replace soon", "69% of new · 800 cycles"},
        {100, std::nan(""), "Good", "100% of new · -- cycles"},
        {100, 1e300, "Good", "100% of new · -- cycles"},
        {100, -std::numeric_limits<double>::infinity(), "Good", "100% of new · -- cycles"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        // withBattery fills the optional status, which the next two lines write through without a
        // check.
        auto d = withBattery(50, false, 0);
        d.stat->health = c.health;
        d.stat->cycles = c.cycles;
        EXPECT_EQ(deviceFacts(d)[1], (DeviceFact{"Battery health", c.value, c.note, "ink42"}));
    }
}

TEST(DevicePage, PowerAndScreenWithoutABatteryStatus) {
    model::DeviceInfo connected;
    connected.connected = true;
    auto usb = answering();
    usb.stat = model::DeviceStat{};
    usb.stat->mood = "very happy";
    // Has a battery but no status, so the power card can name the battery but has no charge to
    // show and asks for an update instead.
    auto batteryNoStatus = answering();
    batteryNoStatus.hasBattery = true;
    auto emptyMood = usb;
    emptyMood.stat->mood = "";
    auto loud = usb;
    loud.stat->mood = "SLEEPING";
    struct Case {
        const char* name;
        model::DeviceInfo device;
        const char* power;
        const char* powerNote;
        const char* screen;
    };
    // The mood is put into title case whatever its case on arrival: "very happy" becomes "Very
    // Happy" and "SLEEPING" becomes "Sleeping". An empty mood reads the same as an absent status.
    const Case cases[] = {
        {"none", model::DeviceInfo{}, "--", "Plug NUVRO in", "--"},
        {"connected", connected, "--", "Plug NUVRO in", "--"},
        {"usb", usb, "USB", "USB edition, no battery", "Very Happy"},
        {"battery, no status", batteryNoStatus, "Battery", "Update NUVRO to see more", "--"},
        {"empty mood", emptyMood, "USB", "USB edition, no battery", "--"},
        {"upper case", loud, "USB", "USB edition, no battery", "Sleeping"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto facts = deviceFacts(c.device);
        EXPECT_EQ(facts[0], (DeviceFact{"Power", c.power, c.powerNote, "ink42"}));
        EXPECT_EQ(facts[1], (DeviceFact{"Screen", c.screen, "NUVRO's mood right now", "ink42"}));
    }
}

TEST(DevicePage, NightTextAndHours) {
    auto d = answering();
    // With no status there are no hours to name, so the text falls back to a general wording.
    EXPECT_EQ(nightText(d), "Dim and sleep at night");
    d.stat = model::DeviceStat{};
    d.stat->nightStart = 22;
    d.stat->nightEnd = 7;
    EXPECT_EQ(nightText(d), "Dim and sleep from 22:00 to 07:00");
    d.stat->night = false;  // shown whether night mode is on or not
    EXPECT_EQ(nightText(d), "Dim and sleep from 22:00 to 07:00");
    EXPECT_EQ(hourText(0), "00:00");
    EXPECT_EQ(hourText(23), "23:00");
    // Hours are padded to two digits but neither wrapped nor cut, so a value out of range stays
    // visible as it came.
    EXPECT_EQ(hourText(123), "123:00");
}

TEST(DevicePage, ModelOffersTheHoursAndOptionsInOrder) {
    const auto hours = DeviceSettingsPage::hourTexts();
    // Stops the test before front, back and the index below touch a list that is too short.
    ASSERT_EQ(hours.size(), 24);
    EXPECT_EQ(hours.front(), QStringLiteral("00:00"));
    EXPECT_EQ(hours[7], QStringLiteral("07:00"));
    EXPECT_EQ(hours.back(), QStringLiteral("23:00"));
    const auto editions = DeviceSettingsPage::editionOptions();
    ASSERT_EQ(editions.size(), 3);
    const char* labels[] = {"NUVRO", "Plumo", "Vintle"};
    const char* values[] = {"nuvro", "plumo", "vintle"};
    for (int i = 0; i < 3; ++i) {
        const auto map = editions[i].toMap();
        EXPECT_EQ(map.value(QStringLiteral("value")).toString(), QString::fromUtf8(values[i]));
        EXPECT_EQ(map.value(QStringLiteral("label")).toString(), QString::fromUtf8(labels[i]));
    }
    const auto personalities = DeviceSettingsPage::personalityOptions();
    ASSERT_EQ(personalities.size(), 3);
    EXPECT_EQ(personalities[2].toMap().value(QStringLiteral("label")).toString(),
              QStringLiteral("Dramatic"));
    // Personality values are numbers, unlike the edition values above, which are strings.
    EXPECT_EQ(personalities[2].toMap().value(QStringLiteral("value")).toInt(), 2);
}

TEST(DevicePage, FirmwareCardSpeaksOfThisPlatform) {
    // Just one branch below is compiled, so a build checks the wording of its own platform alone.
    const std::string detail(firmwareCardDetail());
#if defined(__APPLE__)
    EXPECT_NE(detail.find("from your Mac."), std::string::npos);
    EXPECT_EQ(editionDetail(), "So the NUVRO on your Mac looks like yours");
#else
    EXPECT_NE(detail.find("from this computer."), std::string::npos);
    EXPECT_EQ(detail.find("Mac"), std::string::npos);
    EXPECT_EQ(editionDetail(), "So the NUVRO on this computer looks like yours");
#endif
}

}  // namespace
}  // namespace nuvro::app
