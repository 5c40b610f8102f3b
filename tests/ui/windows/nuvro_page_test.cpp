// The Your NUVRO page over a real AppModel whose engine hook records every queued line: the
// heading, facts, firmware card and groups in each device state (with a PNG of each), and the
// controls driven through their items and through the accessibility interface.
#include "app/model/app_model.h"
#include "app/pages/app_object.h"
#include "app/rules/device_page.h"
#include "link/engine_hooks.h"
#include "model/wire.h"
#include "quick_render.h"
#include "support/settings_store.h"
#include "testing/temp_dir.h"
#include "ui/theme/palette_qml.h"

#include <QAccessibleValueInterface>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nuvro::ui::testing {
namespace {

// The `now` hook returns this fixed time, and the helpers stamp the hello 5 and the status 3
// before it, so the age of a report is the same on every run.
constexpr double kNow = 1'750'000'000.0;

// The page on a dark panel as wide as the settings window's page area, tall enough for all of it.
constexpr char kHost[] = R"(
import Nuvro.Theme 1.0
import QtQuick
Rectangle {
    width: 600
    height: page.y + page.height + 40
    color: Theme.bgPanel
    NuvroPage { id: page; objectName: "nuvroPage"; x: 36; y: 34; width: 528 }
}
)";

// Member order matters. `settings` needs `dir`, `model` needs `settings`, and `app` needs both
// `*model` and `router`. Destruction runs the other way, so the view with its QML engine goes
// first, while the objects its bindings read still exist. Two hooks hold the address of this
// object, so it must stay where it was built. Lookups such as `item`, `text`, `shown` and `render`
// are inherited from `ViewParts<Page>`.
struct Page : ViewParts<Page> {
    nuvro::testing::TempDir dir;
    support::SettingsStore settings{dir / "settings.json"};
    std::vector<std::string> sent;
    std::vector<std::string> opened;
    std::unique_ptr<app::AppModel> model;
    app::SettingsRouter router;
    std::unique_ptr<app::App> app;
    QuickRender view;

    Page() {
        app::AppModelHooks hooks;
        // Nothing answers a recorded line. When a test sees `device().stat` change straight after
        // a click, the change therefore came from the app itself and not from a device reply.
        hooks.send = [this](std::string line) { sent.push_back(std::move(line)); };
        hooks.refresh = [](bool) {};
        hooks.setLoginItem = [](bool) { return std::optional<std::string>(); };
        hooks.loginItemEnabled = [] { return false; };
        hooks.log = [](const std::string&) {};
        hooks.now = [] { return kNow; };
        // Links are recorded instead of opened, so a click on a link button can be checked without
        // starting a browser.
        hooks.openUrl = [this](const std::string& url) { opened.push_back(url); };
        hooks.makerHost = [] { return std::string("https://nuvro.example"); };
        model = std::make_unique<app::AppModel>(settings, hooks);
        app = std::make_unique<app::App>(*model, router);
        model->tickNow();
    }

    void connect() { model->updateDevice(link::DeviceEdit::opened("/dev/ttyACM0")); }
    // Opens the port first, so a test calls either `connect()` or `hello()`, not both. The
    // `battery` flag is what the device says about itself before any status has arrived.
    void hello(std::optional<std::string> firmware, bool battery) {
        connect();
        model->updateDevice(link::DeviceEdit::hello(std::move(firmware), battery, kNow - 5));
    }
    void status(nlohmann::json fields) {
        // `fields` has to be a JSON object, because indexing an array with a string key throws. A
        // braced list whose entries are all pairs starting with a string, such as `{{"bright",
        // 60}}`, becomes an object. It is taken by value, so adding the type key leaves the
        // caller's copy alone.
        fields["t"] = "st";
        model->updateDevice(link::DeviceEdit::status(std::move(fields), kNow - 3));
    }
    // An answering USB edition with a status: settings on, night 22:00 to 07:00.
    void usbDevice(const std::string& firmware = "0.5.4") {
        hello(firmware, false);
        // Later tests count on these figures: the slider starts at 120, the start menu has 22
        // checked and the personality picker has option 1 checked. Face-down sleep is left out on
        // purpose of the switch test, which expects it to read on when the device has not reported
        // it.
        status({{"bat", 0},
                {"mood", "happy"},
                {"bright", 120},
                {"night", 1},
                {"ns", 22},
                {"ne", 7},
                {"sound", 1},
                {"pers", 1}});
    }

    // Attaches the app before loading, since the page's bindings are evaluated while the QML
    // loads. Whatever device state was set up earlier is thus what the page first shows. The
    // result is returned for the caller to assert on, because googletest's fatal assertions only
    // work in functions returning void.
    bool open() {
        app->attach(*view.engine());
        const bool loaded =
            view.loadText(kHost, QUrl(qs("qrc:/nuvro/windows/qml/NuvroPageHost.qml")));
        EXPECT_TRUE(loaded) << view.errors().toStdString();
        return loaded;
    }
    // The queued lines that start with `prefix`.
    std::vector<std::string> linesStarting(const std::string& prefix) const {
        std::vector<std::string> out;
        // `rfind` with position 0 can match only at the very start, so this is a prefix test that
        // does not scan the rest of the line. The prefix "g " with its space picks "g wink" but
        // would pass over a line such as "go".
        std::copy_if(sent.begin(), sent.end(), std::back_inserter(out),
                     [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        return out;
    }
};

// A mouse event at a fractional point of the window, as a trackpad sends them.
void mouse(QQuickWindow* window, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    // Qt wants a move event to name no button as its cause; the button being held goes in
    // `buttons`. For a release it is the reverse: the left button is the cause and `buttons` is
    // already empty.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    // The receiver is the window itself, so the local and the scene position are the same point.
    QMouseEvent event(type, at, at, window->mapToGlobal(at), button, buttons, Qt::NoModifier);
    // `sendEvent` delivers before it returns, so the caller can check the page's state on the next
    // line.
    QCoreApplication::sendEvent(window, &event);
}

// Where on the scene the slider's handle centre sits for `value`.
QPointF sliderPoint(QQuickItem* slider, QQuickItem* handle, double value) {
    const double from = slider->property("from").toDouble();
    const double to = slider->property("to").toDouble();
    const double left = slider->property("leftPadding").toDouble();
    const double available = slider->property("availableWidth").toDouble();
    // The handle's centre travels the available width less one handle width, starting half a
    // handle in. With a range of 0 to 100, an available width of 210 and a handle 10 wide, value
    // 50 lies at 5 + 0.5 * 200 = 105 past the left padding.
    const double x =
        left + handle->width() / 2 + (value - from) / (to - from) * (available - handle->width());
    return slider->mapToScene(QPointF(x, slider->height() / 2));
}

// The expected content of one of the three figures at the top of the page. The note's colour is
// checked as well, since it carries meaning: red for a low battery, orange for waiting firmware.
struct FactText {
    const char* label;
    const char* value;
    const char* note;
    palette::Color noteColor;
};

TEST(NuvroPage, ShowsEachDeviceState) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table must not capture anything; all
        // they can change is the `Page` they are given.
        void (*setup)(Page&);
        const char* title;
        FactText facts[3];
        bool firmwareCard;
        // Expected to be true just for the cases that send a status. A hello alone leaves the
        // settings dimmed, as there are no values to show yet.
        bool settings;
    };
    // The cases go from no device to a full status, then vary one thing at a time. The last two
    // guard the version comparison: 0.5.3 is older than 0.5.4 and brings up the card, while 0.5.10
    // is newer and must not, although it sorts before 0.5.4 as text.
    const Case cases[] = {
        {"no_device",
         [](Page&) {},
         "NUVRO is not plugged in.",
         {{"Power", "--", "Plug NUVRO in", palette::ink42},
          {"Screen", "--", "NUVRO's mood right now", palette::ink42},
          {"Firmware", "--", "Not connected", palette::ink42}},
         false,
         false},
        {"connected",
         [](Page& p) { p.connect(); },
         "Saying hello to NUVRO…",
         {{"Power", "--", "Plug NUVRO in", palette::ink42},
          {"Screen", "--", "NUVRO's mood right now", palette::ink42},
          {"Firmware", "--", "Not connected", palette::ink42}},
         false,
         false},
        {"answering_no_status",
         [](Page& p) { p.hello("0.5.4", true); },
         "NUVRO, plugged in.",
         {{"Power", "Battery", "Update NUVRO to see more", palette::ink42},
          {"Screen", "--", "NUVRO's mood right now", palette::ink42},
          {"Firmware", "0.5.4", "Up to date", palette::ink42}},
         false,
         false},
        {"usb",
         [](Page& p) { p.usbDevice(); },
         "NUVRO, plugged in.",
         {{"Power", "USB", "USB edition, no battery", palette::ink42},
          {"Screen", "Happy", "NUVRO's mood right now", palette::ink42},
          {"Firmware", "0.5.4", "Up to date", palette::ink42}},
         false,
         true},
        {"battery_low",
         [](Page& p) {
             p.hello("0.5.4", true);
             // Values chosen to test rounding: 19.6 shows as 20% and still gets the red note, and
             // 143.4 cycles shows as 143. The 0.04 hours left come to under three minutes, and the
             // note then says just "On battery" without a time.
             p.status({{"bat", 1},
                       {"pct", 19.6},
                       {"chg", 0},
                       {"hrs", 0.04},
                       {"health", 92},
                       {"cyc", 143.4}});
         },
         "NUVRO, plugged in.",
         {{"Battery", "20%", "On battery", palette::red},
          {"Battery health", "Good", "92% of new · 143 cycles", palette::ink42},
          {"Firmware", "0.5.4", "Up to date", palette::ink42}},
         false,
         true},
        {"charging",
         [](Page& p) {
             p.hello("0.5.4", true);
             // At 12% the note is green, not red, because the device is charging. The 1.5 hours
             // become "1h 30m", a health of 72 reads "Fair" where 92 reads "Good", and the missing
             // cycle count shows as 0.
             p.status({{"bat", 1}, {"pct", 12}, {"chg", 1}, {"hrs", 1.5}, {"health", 72}});
         },
         "NUVRO, plugged in.",
         {{"Battery", "12%", "Charging · full in 1h 30m", palette::greenSoft},
          {"Battery health", "Fair", "72% of new · 0 cycles", palette::ink42},
          {"Firmware", "0.5.4", "Up to date", palette::ink42}},
         false,
         true},
        {"firmware_0_5_3",
         [](Page& p) { p.usbDevice("0.5.3"); },
         "NUVRO, plugged in.",
         {{"Power", "USB", "USB edition, no battery", palette::ink42},
          {"Screen", "Happy", "NUVRO's mood right now", palette::ink42},
          {"Firmware", "0.5.3", "0.5.4 is ready", palette::orangeSoft}},
         true,
         true},
        {"firmware_0_5_10",
         [](Page& p) { p.usbDevice("0.5.10"); },
         "NUVRO, plugged in.",
         {{"Power", "USB", "USB edition, no battery", palette::ink42},
          {"Screen", "Happy", "NUVRO's mood right now", palette::ink42},
          {"Firmware", "0.5.10", "Up to date", palette::ink42}},
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new page for each case, with its own settings file, model and view, so no device state
        // carries over from the case before.
        Page p;
        c.setup(p);
        ASSERT_TRUE(p.open());
        // Rendered ahead of the checks, so a case that fails them still leaves its picture to look
        // at.
        p.render(std::string("nuvro_page_") + c.name);

        EXPECT_EQ(p.text("pageEyebrow"), qs("Your NUVRO"));
        EXPECT_EQ(p.text("pageTitleText"), qs(c.title));
        QQuickItem* twin = p.item("twinPlaceholder");
        ASSERT_NE(twin, nullptr);
        EXPECT_EQ(twin->width(), 190);
        EXPECT_EQ(twin->height(), 120);
        EXPECT_EQ(twinOptionsOf(p.item("twin")), kDevicePageTwin);

        // Negative means no figure has been measured yet, so the first one is not compared.
        double width = -1;
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i + 1);
            QQuickItem* fact = p.item("fact" + std::to_string(i + 1));
            ASSERT_NE(fact, nullptr);
            EXPECT_EQ(p.text("factLabel", fact), qs(c.facts[i].label));
            EXPECT_EQ(p.text("factValue", fact), qs(c.facts[i].value));
            EXPECT_EQ(p.text("factNote", fact), qs(c.facts[i].note));
            EXPECT_EQ(colorOf(p.item("factNote", fact)), rgba(c.facts[i].noteColor));
            // Screen readers read the figures by name.
            EXPECT_EQ(nameOf(p.item("factValue", fact)), qs(c.facts[i].value));
            // Each figure is compared with the one before it. The tolerance of one pixel allows
            // for a row width that does not divide evenly by three.
            if (width >= 0) {
                EXPECT_NEAR(fact->width(), width, 1);
            }
            width = fact->width();
        }

        EXPECT_EQ(p.shown("firmwareCard"), c.firmwareCard);
        QQuickItem* settings = p.item("deviceSettings");
        EXPECT_EQ(settings->isEnabled(), c.settings);
        EXPECT_EQ(settings->opacity(), c.settings ? 1.0 : 0.5);
        // The buttons depend on the device answering, not on a status, so the expectation is read
        // from the model. A device that has only said hello gets its buttons while its settings
        // are still dimmed.
        const bool answering = p.model->device().answering;
        EXPECT_EQ(p.shown("actionButtons"), answering);
        EXPECT_EQ(unreachableTexts(p.view.window()), QStringList());
    }
}

TEST(NuvroPage, FirmwareCardSaysWhatAnUpdateBringsAndWhereToGetIt) {
    Page p;
    p.usbDevice("0.5.3");
    ASSERT_TRUE(p.open());
    EXPECT_EQ(p.text("firmwareHeading"), qs("Update NUVRO to 0.5.4"));
    // Only the phrase that differs by platform is checked, and the rest of the sentence is left
    // free to change.
    const QString detail = p.text("firmwareDetail");
#if defined(__APPLE__)
    EXPECT_TRUE(detail.contains(qs("from your Mac.")));
#else
    EXPECT_TRUE(detail.contains(qs("from this computer.")));
#endif
    EXPECT_TRUE(p.item("firmwareCard")->property("selected").toBool());
    QQuickItem* button = p.item("howToUpdateButton");
    EXPECT_EQ(button->height(), 42);
    p.view.click(button);
    // The address is the one the `makerHost` hook returns with the setup path added, and it
    // arrives through the `openUrl` hook exactly once.
    EXPECT_EQ(p.opened, std::vector<std::string>{"https://nuvro.example/setup"});
}

// Turns the ring's `QColor` into a plain number, so it can be compared directly with `rgba()` of a
// palette colour.
QRgb ringOf(Page& p, const std::string& swatch) {
    QQuickItem* item = p.item(swatch);
    return item != nullptr ? item->property("ringColor").value<QColor>().rgba() : 0;
}

TEST(NuvroPage, MatchAndSwatchesShowTheCurrentColours) {
    Page p;
    // Set before the page opens, so the first checks see how the page draws a stored choice and
    // not the result of a click.
    p.app->device()->setBack(qs("match"));
    ASSERT_TRUE(p.open());
    p.render("nuvro_page_match");

    // A swatch that is not chosen has a transparent ring, so choosing one changes a colour and not
    // the visibility of an item.
    const QRgb clear = QColor(Qt::transparent).rgba();
    EXPECT_EQ(ringOf(p, "frontSwatch_terracotta"), rgba(palette::orangeSoft));
    EXPECT_EQ(ringOf(p, "frontSwatch_ember"), clear);
    EXPECT_EQ(ringOf(p, "backSwatch_graphite"), clear);
    EXPECT_EQ(colorOf(p.item("matchButton")), rgba(palette::orangeSoft));
    EXPECT_TRUE(checkedOf(p.item("matchButton")));

    struct Name {
        const char* swatch;
        const char* name;
    };
    for (const auto& n :
         {Name{"frontSwatch_terracotta", "Terracotta"}, Name{"frontSwatch_ember", "Ember"},
          Name{"backSwatch_graphite", "Graphite"}}) {
        QQuickItem* swatch = p.item(n.swatch);
        EXPECT_EQ(accessibleOf(swatch)->role(), QAccessible::Button) << n.swatch;
        EXPECT_EQ(nameOf(swatch), qs(n.name));
    }

    // Graphite takes the ring from "Match".
    p.view.click(p.item("backSwatch_graphite"));
    EXPECT_EQ(p.app->device()->back(), qs("graphite"));
    EXPECT_EQ(ringOf(p, "backSwatch_graphite"), rgba(palette::orangeSoft));
    // The swatches and "Match" share one back value, so choosing graphite must also take the
    // highlight off the button.
    EXPECT_EQ(colorOf(p.item("matchButton")), rgba(palette::ink70));

    // A front colour, and back to "Match" by assistive technology.
    EXPECT_TRUE(
        accessibleAction(p.item("frontSwatch_ember"), QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(p.app->device()->front(), qs("ember"));
    EXPECT_EQ(ringOf(p, "frontSwatch_ember"), rgba(palette::orangeSoft));
    EXPECT_EQ(ringOf(p, "frontSwatch_terracotta"), clear);
    EXPECT_TRUE(accessibleAction(p.item("matchButton"), QAccessibleActionInterface::pressAction()));
    // The same shared value in the other direction: going back to "match" has to clear graphite's
    // ring.
    EXPECT_EQ(p.app->device()->back(), qs("match"));
    EXPECT_EQ(ringOf(p, "backSwatch_graphite"), clear);
}

TEST(NuvroPage, EditionPickerNamesTheDevice) {
    Page p;
    p.usbDevice();
    ASSERT_TRUE(p.open());
    // A `string_view` need not end in a null character, so the text is converted with its explicit
    // length, as UTF-8.
    const std::string_view detail = app::editionDetail();
    // The edition row and the night row both call their sentence `rowDetail`, so the lookup is
    // limited to one row.
    EXPECT_EQ(p.text("rowDetail", p.item("editionRow")),
              QString::fromUtf8(detail.data(), static_cast<qsizetype>(detail.size())));
    QQuickItem* picker = p.item("editionPicker");
    EXPECT_TRUE(checkedOf(p.item("option_nuvro", picker)));
    EXPECT_EQ(p.text("optionLabel", p.item("option_vintle", picker)), qs("Vintle"));
    p.view.click(p.item("option_plumo", picker));
    EXPECT_EQ(p.app->device()->edition(), qs("plumo"));
    // The title is built from the chosen edition as well as the connection state, so the pick
    // shows there at once without any message from the device.
    EXPECT_EQ(p.text("pageTitleText"), qs("NUVRO Plumo, plugged in."));
}

TEST(NuvroPage, DraggingTheSliderSendsOnceOnReleaseAndNeverJumps) {
    Page p;
    p.usbDevice();
    ASSERT_TRUE(p.open());
    QQuickItem* slider = p.item("brightnessSlider");
    QQuickItem* handle = p.item("brightnessHandle");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(slider->width(), 220);
    EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), 120);

    QQuickWindow* window = p.view.window();
    const QPointF start = sliderPoint(slider, handle, 120);
    // The fraction tells cutting off from rounding: 200.9 must be sent as 200, where rounding
    // would give 201.
    const QPointF end = sliderPoint(slider, handle, 200.9);
    // The press lands on the centre of the handle at its current value, so pressing alone should
    // not move it.
    mouse(window, QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int step = 1; step <= 8; ++step) {
        // Eight even steps, the last exactly on `end`. Step 4, for example, is halfway, at a value
        // of 160.45.
        mouse(window, QEvent::MouseMove, start + (end - start) * step / 8.0, Qt::LeftButton);
    }
    // The press sets the held flag and the release clears it. While it is set the slider keeps its
    // own value, fraction included, and nothing is queued.
    EXPECT_TRUE(p.app->device()->brightnessHeld());
    EXPECT_NEAR(p.app->device()->brightness(), 200.9, 0.01);
    // A status reply in the middle of the drag leaves the handle where the finger is.
    p.status({{"bright", 60}});
    EXPECT_NEAR(slider->property("value").toDouble(), 200.9, 0.01);
    EXPECT_TRUE(p.linesStarting("bright").empty());

    mouse(window, QEvent::MouseButtonRelease, end, Qt::NoButton);
    EXPECT_FALSE(p.app->device()->brightnessHeld());
    EXPECT_EQ(p.linesStarting("bright"), std::vector<std::string>{"bright 200"});
    // The release overwrites the 60 reported during the drag. The model takes over the sent value
    // straight away, with no reply from the device.
    EXPECT_EQ(p.model->device().stat->bright, 200);
    // The timer, found by its object name, delays sending for changes that have no release, such
    // as those from keys or assistive technology. Here it must be idle: the release has already
    // sent the value, and a running timer would mean a second line to come.
    QObject* settle = p.app->device()->findChild<QObject*>(qs("brightnessSettle"));
    ASSERT_NE(settle, nullptr);
    EXPECT_FALSE(settle->property("running").toBool());
    p.render("nuvro_page_brightness");

    // Once let go, the slider follows the device again, without sending anything.
    p.status({{"bright", 90}});
    // Shows that the drag did not break the link between the slider and the reported brightness.
    EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), 90);
    EXPECT_FALSE(settle->property("running").toBool());
    EXPECT_EQ(p.linesStarting("bright").size(), 1u);
}

TEST(NuvroPage, SliderValueSetThroughAccessibilitySendsOneLine) {
    Page p;
    p.usbDevice();
    ASSERT_TRUE(p.open());
    QQuickItem* slider = p.item("brightnessSlider");
    QAccessibleInterface* node = accessibleOf(slider);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::Slider);
    EXPECT_EQ(node->text(QAccessible::Name), qs("Brightness"));
    QAccessibleValueInterface* value = node->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 120);

    // There is no press or release on this path, so nothing marks the end of the change. The
    // slider takes the value at once, and the line follows when the settle timer runs out.
    value->setCurrentValue(180.6);
    EXPECT_NEAR(value->currentValue().toDouble(), 180.6, 1e-9);
    QObject* settle = p.app->device()->findChild<QObject*>(qs("brightnessSettle"));
    ASSERT_NE(settle, nullptr);
    // Keeps the event loop turning until the timer has fired; without that the line would never be
    // queued.
    ASSERT_TRUE(runUntil([&] { return !p.linesStarting("bright").empty(); }));
    EXPECT_FALSE(settle->property("running").toBool());
    // Cut off as in the drag: 180.6 goes out as 180.
    EXPECT_EQ(p.linesStarting("bright"), std::vector<std::string>{"bright 180"});
}

TEST(NuvroPage, HourMenusSetTheNightWindow) {
    Page p;
    p.usbDevice();
    ASSERT_TRUE(p.open());
    EXPECT_EQ(p.text("rowDetail", p.item("nightRow")), qs("Dim and sleep from 22:00 to 07:00"));
    QQuickItem* startMenu = p.item("nightStartMenu");
    EXPECT_EQ(nameOf(startMenu), qs("22:00"));
    EXPECT_EQ(accessibleOf(startMenu)->role(), QAccessible::ButtonMenu);
    EXPECT_EQ(p.text("hourFace", p.item("nightEndMenu")), qs("07:00"));

    p.view.click(startMenu);
    // A Qt Quick menu is a popup, which is a `QObject` but not a `QQuickItem`, so it is fetched
    // with the view's object lookup.
    QObject* menu = p.view.object(qs("nightStart_menu"));
    ASSERT_NE(menu, nullptr);
    // `opened` turns true only when the opening transition has finished. Waiting for it keeps the
    // picture and the next click from meeting a half-open menu.
    ASSERT_TRUE(runUntil([&] { return menu->property("opened").toBool(); }));
    p.render("nuvro_page_hour_menu");
    ASSERT_EQ(menu->property("count").toInt(), 24);
    EXPECT_EQ(p.text("nightStart_0"), qs("00:00"));
    EXPECT_EQ(p.text("nightStart_9"), qs("09:00"));
    EXPECT_EQ(p.text("nightStart_23"), qs("23:00"));
    // The entry for the current start hour is the one ticked, so the index in the name equals the
    // hour, from 0 to 23.
    EXPECT_TRUE(p.item("nightStart_22")->property("checked").toBool());

    p.view.click(p.item("nightStart_23"));
    // The line carries both hours, so changing the start has to repeat the present end, 7.
    EXPECT_EQ(p.sent.back(), model::cfgWindowLine(23, 7));
    EXPECT_EQ(p.text("hourFace", startMenu), qs("23:00"));
    EXPECT_EQ(p.text("rowDetail", p.item("nightRow")), qs("Dim and sleep from 23:00 to 07:00"));
    // The menu stays visible while it closes. It has to be gone before the end menu is opened.
    EXPECT_TRUE(runUntil([&] { return !menu->property("visible").toBool(); }));

    // The end menu keeps the start just chosen.
    ASSERT_TRUE(
        accessibleAction(p.item("nightEndMenu"), QAccessibleActionInterface::pressAction()));
    QObject* endMenu = p.view.object(qs("nightEnd_menu"));
    ASSERT_TRUE(runUntil([&] { return endMenu->property("opened").toBool(); }));
    p.view.click(p.item("nightEnd_6"));
    // The 23 can only come from the model having kept the earlier choice, because the device never
    // reported it; its own status still said 22.
    EXPECT_EQ(p.sent.back(), model::cfgWindowLine(23, 6));

    // Night mode off hides the hours; the sentence stays.
    p.view.click(p.item("nightSwitch"));
    EXPECT_EQ(p.sent.back(), model::cfgNightLine(false));
    EXPECT_FALSE(p.shown("nightHours"));
    EXPECT_EQ(p.text("rowDetail", p.item("nightRow")), qs("Dim and sleep from 23:00 to 06:00"));
}

TEST(NuvroPage, SwitchesAndPickerQueueTheirLinesAndMirrorThem) {
    Page p;
    p.usbDevice();
    ASSERT_TRUE(p.open());

    QQuickItem* sound = p.item("soundSwitch");
    EXPECT_TRUE(sound->property("isOn").toBool());
    p.view.click(sound);
    EXPECT_EQ(p.sent.back(), "sound off");
    // The model flips its copy as soon as the line is queued, and the switch reads that copy, so
    // the page does not wait for a reply.
    EXPECT_FALSE(p.model->device().stat->sound);
    EXPECT_FALSE(sound->property("isOn").toBool());
    EXPECT_EQ(nameOf(sound), qs("Sounds"));
    EXPECT_EQ(stateOf(sound), qs("Off"));

    // Not reported yet: face-down sleep reads on.
    QQuickItem* faceDown = p.item("faceDownSwitch");
    EXPECT_TRUE(faceDown->property("isOn").toBool());
    EXPECT_TRUE(accessibleAction(faceDown, QAccessibleActionInterface::toggleAction()));
    EXPECT_EQ(p.sent.back(), model::faceDownCommand(false));
    EXPECT_FALSE(faceDown->property("isOn").toBool());

    QQuickItem* picker = p.item("personalityPicker");
    EXPECT_TRUE(checkedOf(p.item("option_1", picker)));
    EXPECT_EQ(nameOf(p.item("option_2", picker)), qs("Dramatic"));
    p.view.click(p.item("option_2", picker));
    EXPECT_EQ(p.sent.back(), model::persCommand(2));
    EXPECT_EQ(p.model->device().stat->personality, 2);
    EXPECT_TRUE(checkedOf(p.item("option_2", picker)));
}

TEST(NuvroPage, DimmedSettingsQueueNothing) {
    Page p;
    p.hello("0.5.4", true);  // answering, but no status yet
    ASSERT_TRUE(p.open());
    // Covers one of each kind of control in the dimmed group: switches, a picker option, the
    // slider and a menu.
    for (const char* control : {"soundSwitch", "faceDownSwitch", "nightSwitch", "option_2",
                                "brightnessSlider", "nightStartMenu"}) {
        SCOPED_TRACE(control);
        p.view.click(p.item(control));
    }
    EXPECT_FALSE(p.view.object(qs("nightStart_menu"))->property("visible").toBool());

    // Nor through assistive technology.
    QQuickItem* dramatic = p.item("option_2");
    // The action is accepted even though the control is dimmed, so the returned value proves
    // nothing by itself. The unchanged selection below is the real check.
    EXPECT_TRUE(accessibleAction(dramatic, QAccessibleActionInterface::pressAction()));
    EXPECT_FALSE(checkedOf(dramatic));
    EXPECT_TRUE(
        accessibleAction(p.item("soundSwitch"), QAccessibleActionInterface::toggleAction()));
    QQuickItem* slider = p.item("brightnessSlider");
    accessibleOf(slider)->valueInterface()->setCurrentValue(200.0);
    // With no status the slider rests at 146, and the 200 just requested must not stick.
    EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), 146);
    // An empty list of lines is not enough, as a delayed send would not have happened yet. The
    // idle timer shows that none is on its way.
    EXPECT_FALSE(
        p.app->device()->findChild<QObject*>(qs("brightnessSettle"))->property("running").toBool());
    EXPECT_TRUE(p.sent.empty());
}

TEST(NuvroPage, ButtonsGreetResendAndRestart) {
    Page p;
    p.usbDevice();
    ASSERT_TRUE(p.open());
    EXPECT_EQ(p.item("sayHiButton")->height(), 36);

    p.view.click(p.item("sayHiButton"));
    const auto greetings = p.linesStarting("g ");
    ASSERT_EQ(greetings.size(), 1u);
    const std::vector<std::string> gestures = {"g bounce", "g wink", "g wiggle", "g nod"};
    // The app picks the gesture, so any of the four is accepted, but there must be exactly one.
    EXPECT_NE(std::find(gestures.begin(), gestures.end(), greetings[0]), gestures.end())
        << greetings[0];
    // Counts every line, not just greetings, so it also shows that connecting and opening the page
    // queued nothing.
    EXPECT_EQ(p.sent.size(), 1u);

    p.view.click(p.item("resendIconsButton"));
    EXPECT_EQ(p.sent.back(), std::string(model::kIconsDirective));
    EXPECT_TRUE(
        accessibleAction(p.item("restartButton"), QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(p.sent.back(), std::string(model::kResetDirective));
    EXPECT_EQ(p.sent.size(), 3u);
}

TEST(NuvroPage, ScreenReadersReachTheFactsAndControls) {
    Page p;
    p.hello("0.5.3", true);
    // The night hours are left out, and the menus then fall back to 23:00 and 07:00. Night mode
    // must be on, because switching it off hides those menus.
    p.status({{"bat", 1}, {"pct", 19.6}, {"chg", 0}, {"hrs", 0.04}, {"night", 1}});
    ASSERT_TRUE(p.open());
    const auto tree = accessibleTree(p.view.window());
    // Asks for the role and the exact name on the same node, so a button's name appearing as plain
    // text does not count as a button.
    const auto has = [&](QAccessible::Role role, const char* name) {
        return std::any_of(tree.begin(), tree.end(), [&](const AccessibleNode& n) {
            return n.role == role && n.name == qs(name);
        });
    };
    for (const char* text : {"Battery", "20%", "On battery", "Firmware", "0.5.3", "0.5.4 is ready",
                             "Update NUVRO to 0.5.4", "Edition", "Colour", "Night mode"}) {
        EXPECT_TRUE(has(QAccessible::StaticText, text)) << text;
    }
    EXPECT_TRUE(has(QAccessible::Slider, "Brightness"));
    for (const char* button : {"How to update", "Terracotta", "Ember", "Graphite", "Match",
                               "Say hi", "Send icons again", "Restart NUVRO"}) {
        EXPECT_TRUE(has(QAccessible::Button, button)) << button;
    }
    EXPECT_TRUE(has(QAccessible::ButtonMenu, "23:00"));
    EXPECT_TRUE(has(QAccessible::ButtonMenu, "07:00"));
    EXPECT_TRUE(has(QAccessible::RadioButton, "Cheeky"));
    EXPECT_TRUE(has(QAccessible::RadioButton, "Plumo"));
    EXPECT_EQ(unreachableTexts(p.view.window()), QStringList());
}

// Tab alone reaches every control of the page, each named and ringed; the slider's arrows send
// one line once they rest.
TEST(NuvroPage, TheKeyboardReachesNamesAndWorksEveryControl) {
    Page p;
    p.usbDevice();
    ASSERT_TRUE(p.open());
    p.view.window()->requestActivate();

    QStringList reached;
    QQuickItem* first = nullptr;
    // One full round of Tab ends when focus is back on the first control. The limit of 60 presses
    // stops the loop if focus gets caught on a later control and never comes round.
    for (int presses = 0; presses < 60; ++presses) {
        QTest::keyClick(p.view.window(), Qt::Key_Tab);
        QQuickItem* focused = p.view.window()->activeFocusItem();
        ASSERT_NE(focused, nullptr);
        // Compared by pointer and not by object name, as names need not be unique.
        if (focused == first) {
            break;
        }
        if (first == nullptr) {
            first = focused;
        }
        SCOPED_TRACE(focused->objectName().toStdString());
        reached << focused->objectName();
        EXPECT_FALSE(nameOf(focused).isEmpty()) << "a control without a name";
        QQuickItem* ring = p.view.item(qs("focusRing"), focused);
        EXPECT_TRUE(ring != nullptr && ring->isVisible())
            << "no focus ring shows on " << nameOf(focused).toStdString();
        if (focused->objectName() == qs("brightnessSlider")) {
            p.render("nuvro_page_keyboard_slider");
        }
    }
    // The firmware button is not in the list, because the device here runs 0.5.4 and the card
    // stays hidden.
    for (const char* control :
         {"editionPicker", "frontSwatch_terracotta", "matchButton", "brightnessSlider",
          "nightStartMenu", "nightEndMenu", "nightSwitch", "personalityPicker", "soundSwitch",
          "faceDownSwitch", "sayHiButton", "resendIconsButton", "restartButton"}) {
        EXPECT_TRUE(reached.contains(qs(control))) << control << " is never reached";
    }

    QQuickItem* slider = p.item("brightnessSlider");
    slider->forceActiveFocus(Qt::TabFocusReason);
    // Drops whatever was queued so far, so only the effect of the arrow keys is counted.
    p.sent.clear();
    QTest::keyClick(p.view.window(), Qt::Key_Right);
    QTest::keyClick(p.view.window(), Qt::Key_Right);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !p.linesStarting("bright ").empty(); }, 5000));
    // Each press adds 5, taking 120 to 130. The two presses come before the timer runs out, so
    // they share one line and no "bright 125" is sent.
    EXPECT_EQ(p.linesStarting("bright "), std::vector<std::string>{"bright 130"});
}

}  // namespace
}  // namespace nuvro::ui::testing
