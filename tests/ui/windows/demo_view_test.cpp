// The demo's story as the popover and the device page show it: three moments, each published as
// the engine would from the demo's figures and the simulated device's own status line, with a PNG
// of each for people to look at.
#include "app/demo/demo_scenario.h"
#include "app/rules/choices.h"
#include "quick_render.h"
#include "sim/device.h"
#include "ui/theme/palette_qml.h"
#include "view_fixture.h"

#include <QQuickItem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace nuvro::ui::testing {
namespace {

// A demo run's model showing the story at `seconds`.
struct DemoState {
    // The fixture owns the model that the views are bound to, so a DemoState has to outlive each
    // view opened on it.
    ViewFixture f;
    app::DemoMoment moment;

    // The moment is worked out once and kept, so the tests compare the views with the same figures
    // that were fed to the model.
    explicit DemoState(double seconds) : moment(app::demoMoment(seconds, ViewFixture::kNow)) {
        f.model().setDemo(true);
        // The simulated device is needed only for its status line and goes away with the
        // constructor. Its firmware name matches the one in the hello below, which the test later
        // looks for in the device's detail line.
        sim::Device device(sim::DeviceConfig{"demo-1.0", true, "00"});
        device.setBattery(moment.device.batteryPct, moment.device.charging, moment.device.hours);
        device.setAsleep(moment.device.asleep);
        f.model().updateDevice(link::DeviceEdit::opened("/tmp/nuvro-link-demo/port"));
        f.model().updateDevice(link::DeviceEdit::hello("demo-1.0", true, ViewFixture::kNow));
        // Battery and sleep state reach the model through the status text and its parsing, not
        // straight from the moment, so a mismatch between the device's format and the model's
        // reading of it would show in the views.
        f.model().updateDevice(
            link::DeviceEdit::status(nlohmann::json::parse(device.statLine()), ViewFixture::kNow));
        f.publish(moment.usage.claude, moment.usage.openai);
    }
};

struct DemoPopover : ViewParts<DemoPopover> {
    QuickRender view;
    bool open(ViewFixture& f) {
        // Binding comes before loading because the QML evaluates its bindings while it loads.
        f.bind(view);
        const bool loaded = view.load(QUrl(qs("qrc:/nuvro/menubar/qml/PopoverView.qml")));
        EXPECT_TRUE(loaded) << view.errors().toStdString();
        return loaded;
    }
};

struct DemoDevicePage : ViewParts<DemoDevicePage> {
    QuickRender view;
    bool open(ViewFixture& f) {
        // The tab is chosen before loading, so the settings window comes up on the device page.
        f.router().setTabText(qs("nuvro"));
        f.bind(view);
        const bool loaded = view.load(QUrl(qs("qrc:/nuvro/windows/qml/SettingsView.qml")));
        EXPECT_TRUE(loaded) << view.errors().toStdString();
        return loaded;
    }
};

// The thresholds come from app::levelOf, so only the colours are restated here. Any level other
// than calm or amber, the limit included, is expected in red.
palette::Color levelColor(double pct) {
    switch (app::levelOf(pct)) {
        case app::Level::calm:
            return palette::ink;
        case app::Level::amber:
            return palette::amber;
        default:
            return palette::red;
    }
}

TEST(DemoView, ThreeMomentsOfTheStoryAreMarkedAndShowTheirFigures) {
    struct Moment {
        double seconds;
        const char* name;
        app::Level claude;
        bool asleep;
        bool charging;
    };
    const Moment moments[] = {
        {20, "demo_early", app::Level::calm, false, false},
        {100, "demo_busy", app::Level::amber, false, false},
        {190, "demo_limit", app::Level::limit, true, true},
    };
    for (const auto& m : moments) {
        SCOPED_TRACE(m.name);
        DemoState state(m.seconds);
        // A moment added to the table needs a 5-hour percentage for both providers, since these
        // two lines dereference it.
        const double claudePct = *state.moment.usage.claude->five.pct;
        const double openaiPct = *state.moment.usage.openai->five.pct;
        // The table's level is checked against the scenario first, so a change to the story fails
        // here and not as a puzzling colour further down.
        EXPECT_EQ(app::levelOf(claudePct), m.claude);
        EXPECT_EQ(state.f.app().popover()->deviceAsleep(), m.asleep);

        DemoPopover popover;
        ASSERT_TRUE(popover.open(state.f));
        popover.render(std::string("popover_") + m.name);
        EXPECT_TRUE(popover.shown("demoBadge"));
        EXPECT_EQ(nameOf(popover.item("demoBadge")), qs("Demo"));
        EXPECT_EQ(colorOf(popover.item("claudeFiveFigure")), rgba(levelColor(claudePct)));
        // The table gives no level for OpenAI, so its colour is expected from its own percentage.
        EXPECT_EQ(colorOf(popover.item("openaiFiveFigure")), rgba(levelColor(openaiPct)));
        EXPECT_TRUE(popover.shown("batteryBadge"));
        EXPECT_EQ(popover.item("batteryBolt")->isVisible(), m.charging);
        // The line under the device's name shows whole beside the battery, which stays inside
        // the card.
        QQuickItem* detail = popover.item("deviceDetail");
        EXPECT_TRUE(popover.text("deviceDetail").startsWith(qs("Firmware demo-1.0 \u00b7 ")));
        EXPECT_FALSE(detail->property("truncated").toBool())
            << popover.text("deviceDetail").toStdString();
        // The line must get at least its natural width; together with the truncation check, this
        // shows that no text is cut.
        EXPECT_GE(detail->width(), detail->implicitWidth());
        QQuickItem* card = popover.item("deviceCard");
        QQuickItem* badge = popover.item("batteryBadge");
        // An item's position is relative to its parent, so both boxes are mapped into the card
        // before they are compared.
        const QRectF badgeBox =
            badge->mapRectToItem(card, QRectF(0, 0, badge->width(), badge->height()));
        EXPECT_LE(badgeBox.right(), card->width());
        const QRectF detailBox =
            detail->mapRectToItem(card, QRectF(0, 0, detail->width(), detail->height()));
        // Boxes that only share an edge do not count as intersecting.
        EXPECT_FALSE(badgeBox.intersects(detailBox));

        // The page opens on the same state while the popover still exists, so both views show one
        // model.
        DemoDevicePage page;
        ASSERT_TRUE(page.open(state.f));
        page.render(std::string("settings_nuvro_") + m.name);
        EXPECT_TRUE(page.shown("demoBadge"));
        EXPECT_EQ(page.text("pageEyebrow"), qs("Your NUVRO"));
    }
}

// This is the other half of the badge checks above: the fixture publishes usage without setDemo,
// and neither view may show the mark.
TEST(DemoView, AnOrdinaryRunShowsNoDemoMark) {
    ViewFixture f;
    f.publishUsage(42, 17, 80, 30);
    DemoPopover popover;
    ASSERT_TRUE(popover.open(f));
    EXPECT_FALSE(popover.shown("demoBadge"));
    DemoDevicePage page;
    ASSERT_TRUE(page.open(f));
    EXPECT_FALSE(page.shown("demoBadge"));
}

}  // namespace
}  // namespace nuvro::ui::testing
