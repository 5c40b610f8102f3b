// The shared components on their own, at their edges: the gauge's clamping, the picker without a
// match, the disabled pill, the switch, the eyebrow's proportions, a wrapping title and the
// blink timer, plus a PNG of all of them side by side.
#include "quick_render.h"
#include "ui/theme/palette_qml.h"

#include <QQuickItem>

#include <gtest/gtest.h>

#include <cmath>

namespace nuvro::ui::testing {
namespace {

// Loads `body` (QML items) on a dark rectangle, with the components imported.
bool loadComponents(QuickRender& view, const char* body, int width = 360, int height = 200) {
    // The body is wrapped in a root Rectangle, so in a test's own QML the outermost items have
    // that root as `parent`, and a property declared beside them belongs to the root.
    // DisabledPillDimsAndDoesNothing counts presses that way and reads the count through
    // view.root().
    QByteArray qml =
        "import Nuvro.Theme 1.0\n"
        "import QtQuick\n"
        "import \"qrc:/nuvro/windows/components\"\n"
        "import \"qrc:/nuvro/windows/qml\"\n";
    qml += "Rectangle {\n    color: Theme.bgDeep\n";
    qml += "    width: " + QByteArray::number(width) + "\n";
    qml += "    height: " + QByteArray::number(height) + "\n";
    qml += body;
    qml += "\n}\n";
    const bool loaded =
        view.loadText(qml, QUrl(qs("qrc:/nuvro/windows/components/ComponentsTest.qml")));
    // A gtest ASSERT cannot be used in a function that returns a value. So the QML errors are
    // reported here with EXPECT, and the result goes back for the caller to ASSERT on, which stops
    // the test before it looks up items that were never made.
    EXPECT_TRUE(loaded) << view.errors().toStdString();
    return loaded;
}

// One bar takes all the percentages in turn, so each fill starts from the width the case before it
// left, and a bad value has to empty a fill that may have been full.
TEST(Components, UsageBarClampsAndEmptiesOddPercentages) {
    QuickRender view;
    ASSERT_TRUE(loadComponents(view, "UsageBar { objectName: 'bar'; x: 10; y: 10; width: 200 }"));
    QQuickItem* bar = view.item(qs("bar"));
    QQuickItem* fill = view.item(qs("usageFill"), bar);
    ASSERT_NE(fill, nullptr);

    // `pct` is JavaScript source and not a number, so that null, undefined, NaN and a quoted
    // string reach the property with their own types.
    struct Case {
        const char* pct;
        double width;
    };
    // The bar is 200 wide, so a percentage is worth 2 points: 50 gives 100, while 150 and Infinity
    // stop at 200 and -5 stops at 0. The string '50' counts as no figure and gives 0, not the 100
    // that the number 50 gives.
    const Case cases[] = {
        {"50", 100}, {"150", 200}, {"-5", 0},         {"null", 0}, {"undefined", 0},
        {"NaN", 0},  {"100", 200}, {"Infinity", 200}, {"'50'", 0}, {"0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pct);
        view.evaluate(bar, qs("pct = ") + qs(c.pct));
        // A change eases in; it ends at the clamped share of the width.
        EXPECT_TRUE(runUntil([&] { return std::abs(fill->width() - c.width) < 0.01; }))
            << "width " << fill->width();
        // An empty fill has to be hidden, not just zero wide. This is read after the wait above,
        // once the width has settled.
        EXPECT_EQ(fill->isVisible(), c.width > 0);
    }
    EXPECT_EQ(bar->height(), 4);
    EXPECT_EQ(accessibleOf(bar)->role(), QAccessible::ProgressBar);
}

// The selection starts as "zzz", which is no option's value. From there each choice travels the
// same way: the picker signals `picked`, the handler stores the value in `selection`, and the
// options show it.
TEST(Components, PickerWithoutAMatchSelectsNothingUntilChosen) {
    QuickRender view;
    ASSERT_TRUE(loadComponents(view, R"(
        PillPicker {
            objectName: "picker"
            property var chosen: []
            x: 10; y: 10
            options: [{value: "a", label: "Alpha"}, {value: "b", label: "Beta"},
                      {value: "c", label: "Gamma"}]
            selection: "zzz"
            // As a page does: store the choice, which the selection then shows.
            onPicked: value => {
                chosen = chosen.concat([value]);
                selection = value;
            }
        })"));
    QQuickItem* picker = view.item(qs("picker"));
    // Options are found by their value and not their label: value "a" gives option_a, whatever its
    // label says.
    for (const char* option : {"option_a", "option_b", "option_c"}) {
        SCOPED_TRACE(option);
        QQuickItem* item = view.item(qs(option), picker);
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(checkedOf(item));
        // An option that is not selected has a fully transparent fill, so only the alpha is
        // compared.
        EXPECT_EQ(item->property("color").value<QColor>().alpha(), 0);
    }

    view.click(view.item(qs("option_b"), picker));
    EXPECT_EQ(picker->property("selection").toString(), qs("b"));
    EXPECT_TRUE(checkedOf(view.item(qs("option_b"), picker)));
    EXPECT_FALSE(checkedOf(view.item(qs("option_a"), picker)));
    // The checked state follows the selection at once, but the fill reaches orange over time and
    // has to be waited for.
    EXPECT_TRUE(runUntil([&] {
        return view.item(qs("option_b"), picker)->property("color").value<QColor>().rgba() ==
               toQColor(palette::orange).rgba();
    }));

    // Pressing through the accessibility interface must take the same path as a click, so it too
    // runs the handler and adds to `chosen`.
    EXPECT_TRUE(accessibleAction(view.item(qs("option_c"), picker),
                                 QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(picker->property("selection").toString(), qs("c"));
    // Two choices must leave exactly two entries, in order. A picker that signalled twice for a
    // press, or signalled for its starting selection, would fail here.
    EXPECT_EQ(picker->property("chosen").toStringList(), (QStringList{qs("b"), qs("c")}));
    EXPECT_EQ(nameOf(view.item(qs("option_c"), picker)), qs("Gamma"));
}

// Both pills add to one counter on the root, so a press that leaked through the disabled one would
// show in the same number as the enabled one's presses.
TEST(Components, DisabledPillDimsAndDoesNothing) {
    QuickRender view;
    ASSERT_TRUE(loadComponents(view, R"(
        property int presses: 0
        Pill { objectName: "off"; x: 10; y: 10; kind: "orange"; text: "Connect"; enabled: false
               onClicked: parent.presses++ }
        Pill { objectName: "on"; x: 10; y: 60; kind: "orange"; text: "Connect"
               onClicked: parent.presses++ })"));
    QQuickItem* off = view.item(qs("off"));
    QQuickItem* on = view.item(qs("on"));

    EXPECT_DOUBLE_EQ(off->opacity(), 0.45);
    EXPECT_DOUBLE_EQ(on->opacity(), 1.0);
    // Still drawn in full: the fill is the accent, only the whole is dimmed.
    EXPECT_EQ(view.item(qs("pillCapsule"), off)->property("color").value<QColor>().rgba(),
              toQColor(palette::orange).rgba());
    EXPECT_EQ(off->height(), 34);

    // The disabled pill is tried by pointer and by accessible action. The action's return value is
    // left aside, since what matters is that the counter stays at 0.
    view.click(off);
    accessibleAction(off, QAccessibleActionInterface::pressAction());
    EXPECT_EQ(view.root()->property("presses").toInt(), 0);
    view.click(on);
    EXPECT_TRUE(accessibleAction(on, QAccessibleActionInterface::pressAction()));
    // The 2 is one click plus one accessible press, both on the enabled pill.
    EXPECT_EQ(view.root()->property("presses").toInt(), 2);
    EXPECT_EQ(accessibleOf(on)->role(), QAccessible::Button);
    EXPECT_EQ(nameOf(on), qs("Connect"));
}

// Each kind is checked at rest, under the pointer and at rest again, so a fill that stays in its
// hover colour fails too.
TEST(Components, PillFillFollowsKindAndHover) {
    struct Case {
        const char* kind;
        QColor rest;
        QColor hovered;
        int border;
    };
    const Case cases[] = {
        {"orange", toQColor(palette::orange), toQColor(palette::orangeHover), 0},
        {"ghost", toQColor(palette::wash), toQColor(palette::white11), 1},
        {"quiet", QColor(Qt::transparent), toQColor(palette::white7), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // A new view for each kind keeps the pointer and any running colour change of one case out
        // of the next.
        QuickRender view;
        const QByteArray body =
            QByteArray("Pill { objectName: 'pill'; x: 20; y: 20; text: 'Help'; ") + "kind: '" +
            c.kind + "' }";
        ASSERT_TRUE(loadComponents(view, body.constData()));
        QQuickItem* pill = view.item(qs("pill"));
        QQuickItem* capsule = view.item(qs("pillCapsule"), pill);
        const auto fill = [&] { return capsule->property("color").value<QColor>().rgba(); };
        EXPECT_EQ(fill(), c.rest.rgba());
        // `border.width` is a grouped QML property, which QObject::property() cannot look up by a
        // dotted name, so it is read with an expression.
        EXPECT_EQ(view.evaluate(capsule, qs("border.width")).toInt(), c.border);
        // Padding: 12 a side for the quiet kind, 18 for the others.
        const double padding = std::string(c.kind) == "quiet" ? 12 : 18;
        // The pill is sized by its label: the quiet kind adds 24 to the label's natural width and
        // the others add 36. The label's font may differ between machines, so no fixed width is
        // expected.
        EXPECT_DOUBLE_EQ(pill->width(),
                         view.item(qs("pillLabel"), pill)->implicitWidth() + 2 * padding);

        view.hover(pill);
        // The hover flag has to change at once, while the fill eases towards its new colour and is
        // polled.
        EXPECT_TRUE(pill->property("hover").toBool());
        EXPECT_TRUE(runUntil([&] { return fill() == c.hovered.rgba(); }));
        view.hover(nullptr);
        EXPECT_FALSE(pill->property("hover").toBool());
        EXPECT_TRUE(runUntil([&] { return fill() == c.rest.rgba(); }));
    }
}

TEST(Components, SwitchShowsWhatItsOwnerKeepsAndSaysItsState) {
    QuickRender view;
    // The owner keeps the state, as a page's model does; `refuse` stands for a model that keeps
    // the old value (a login item the system did not register).
    ASSERT_TRUE(loadComponents(view, R"(
        NuvroSwitch {
            objectName: 'switch'
            property bool refuse: false
            x: 10; y: 10
            isOn: true
            onToggled: on => { if (!refuse) isOn = on; }
        })"));
    QQuickItem* sw = view.item(qs("switch"));
    QQuickItem* knob = view.item(qs("switchKnob"), sw);
    EXPECT_EQ(nameOf(sw), qs("On"));
    EXPECT_TRUE(checkedOf(sw));
    // On puts the knob at 46 - 22 - 3 = 21 and off puts it at 3, so it travels 18 points.
    EXPECT_EQ(knob->x(), 46 - 22 - 3);

    view.click(sw);
    EXPECT_FALSE(sw->property("isOn").toBool());
    EXPECT_EQ(nameOf(sw), qs("Off"));
    EXPECT_FALSE(checkedOf(sw));
    // The knob slides to the leading end, 3 points in.
    EXPECT_TRUE(runUntil([&] { return knob->x() == 3; }));

    // The toggle and press actions both flip the state, here from off to on and back to off. That
    // leaves the switch off for the refusal below.
    EXPECT_TRUE(accessibleAction(sw, QAccessibleActionInterface::toggleAction()));
    EXPECT_EQ(nameOf(sw), qs("On"));
    EXPECT_TRUE(accessibleAction(sw, QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(nameOf(sw), qs("Off"));

    // Flipping only asks: the switch shows what its owner kept.
    sw->setProperty("refuse", true);
    // The click asks for on, but the handler drops it, so `isOn` must still be false. A switch
    // that wrote its own state would pass the flips above and fail here.
    view.click(sw);
    EXPECT_FALSE(sw->property("isOn").toBool());
    EXPECT_FALSE(checkedOf(sw));
}

TEST(Components, EyebrowScalesWithItsSize) {
    struct Case {
        double size;
        double marker;
        double tracking;
    };
    // Marker and tracking are fixed shares of the size, 0.75 and 0.18: size 12 gives 9 and 2.16,
    // size 11 gives 8.25 and 1.98.
    const Case cases[] = {{12, 9, 2.16}, {11, 8.25, 1.98}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        QuickRender view;
        const QByteArray body = "Eyebrow { objectName: 'eyebrow'; text: 'General'; size: " +
                                QByteArray::number(c.size) + " }";
        ASSERT_TRUE(loadComponents(view, body.constData()));
        QQuickItem* eyebrow = view.item(qs("eyebrow"));
        QQuickItem* marker = view.item(qs("eyebrowMarker"), eyebrow);
        QQuickItem* text = view.item(qs("eyebrowText"), eyebrow);
        EXPECT_DOUBLE_EQ(marker->width(), c.marker);
        EXPECT_DOUBLE_EQ(marker->height(), c.marker);
        // Fonts keep letter spacing in 1/64 points.
        EXPECT_NEAR(view.evaluate(text, qs("font.letterSpacing")).toDouble(), c.tracking, 1.0 / 64);
        // The capitals come from the font setting, so the text itself can stay "General".
        EXPECT_EQ(view.evaluate(text, qs("font.capitalization")).toInt(),
                  static_cast<int>(QFont::AllUppercase));
        // The gap after the marker does not scale: the text starts at 9 + 12 = 21 for size 12 and
        // at 8.25 + 12 = 20.25 for size 11.
        EXPECT_EQ(text->x() - marker->width(), 12);
    }
}

TEST(Components, LongPageTitleWraps) {
    QuickRender view;
    ASSERT_TRUE(loadComponents(view, R"(
        Column {
            width: 300
            PageTitle { objectName: "short"; width: parent.width; eyebrow: "General"; title: "Short." }
            PageTitle { objectName: "long"; width: parent.width; eyebrow: "General"
                        title: "A title far longer than the page is wide, so it must wrap." }
        })",
                               320, 400));
    view.render(qs("components_long_title"));
    // Both titles hold an item called pageTitleText, so each lookup is limited to its own
    // PageTitle.
    QQuickItem* shortTitle = view.item(qs("pageTitleText"), view.item(qs("short")));
    QQuickItem* longTitle = view.item(qs("pageTitleText"), view.item(qs("long")));
    EXPECT_EQ(shortTitle->property("lineCount").toInt(), 1);
    EXPECT_GT(longTitle->property("lineCount").toInt(), 1);
    // contentWidth is the width the laid out text really takes, which could pass the item's width
    // if a line failed to break.
    EXPECT_LE(longTitle->property("contentWidth").toReal(), 300);
    // The item must grow with its lines, or whatever follows it in a column would overlap the
    // title. Half as much again is a loose bound for a second line.
    EXPECT_GT(longTitle->height(), shortTitle->height() * 1.5);
    EXPECT_FALSE(longTitle->property("truncated").toBool());
}

TEST(Components, EyesBlinkOnlyWhileVisible) {
    QuickRender view;
    // `lowest` keeps how far the lids got, whatever moment the test looks.
    ASSERT_TRUE(loadComponents(view, R"(
        GlowEyes {
            objectName: "eyes"
            property real lowest: 1
            x: 10; y: 10
            onLidChanged: lowest = Math.min(lowest, lid)
        })"));
    QQuickItem* eyes = view.item(qs("eyes"));
    // A QML Timer is not a visual item, so it is looked up as a plain object.
    QObject* timer = view.object(qs("blinkTimer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->property("running").toBool());
    const int delay = timer->property("interval").toInt();
    EXPECT_GE(delay, 2500);
    EXPECT_LE(delay, 5000);

    // One whole blink, with the wait cut short: the lids close, then open again.
    timer->setProperty("interval", 1);
    QMetaObject::invokeMethod(timer, "restart");
    EXPECT_TRUE(runUntil([&] { return eyes->property("blink").toBool(); }));
    // Both conditions are needed for a whole blink: the flag has dropped and the lids are fully
    // open again.
    EXPECT_TRUE(runUntil([&] {
        return !eyes->property("blink").toBool() && eyes->property("lid").toDouble() == 1.0;
    }));
    EXPECT_LT(eyes->property("lowest").toDouble(), 0.5);
    // After a blink the timer must have a new wait of its own, not the 1 ms set above, or the eyes
    // would blink without pause.
    EXPECT_GE(timer->property("interval").toInt(), 2500);

    // Hiding the eyes must stop the timer and also clear any blink under way, and showing them
    // must start the wait again.
    eyes->setVisible(false);
    EXPECT_FALSE(timer->property("running").toBool());
    EXPECT_FALSE(eyes->property("blink").toBool());
    eyes->setVisible(true);
    EXPECT_TRUE(timer->property("running").toBool());
}

// Variants stand side by side for comparison by eye, such as an enabled and a disabled pill or a
// selected and a plain card. The picker here uses numbers as option values, where the test above
// uses strings.
TEST(Components, GalleryRenders) {
    QuickRender view;
    ASSERT_TRUE(loadComponents(view, R"(
        Column {
            x: 20; y: 20; width: 380; spacing: 16
            Eyebrow { text: "In your menu bar"; color: Theme.ink42; size: 11 }
            Row {
                spacing: 8
                Pill { kind: "orange"; text: "Connect" }
                Pill { kind: "ghost"; text: "Connect" }
                Pill { kind: "quiet"; text: "Help" }
                Pill { kind: "orange"; text: "Off"; enabled: false }
            }
            Row {
                spacing: 16
                PillPicker { options: [{value: 1, label: "Both"}, {value: 2, label: "Eyes"},
                                       {value: 3, label: "Number"}]; selection: 2 }
                NuvroSwitch { isOn: true; anchors.verticalCenter: parent.verticalCenter }
                NuvroSwitch { isOn: false; anchors.verticalCenter: parent.verticalCenter }
            }
            UsageBar { width: parent.width; pct: 64; color: Theme.green }
            Row {
                spacing: 12
                CardBackground { width: 150; height: 60; selected: true }
                CardBackground { width: 150; height: 60 }
                GlowEyes { anchors.verticalCenter: parent.verticalCenter }
            }
            Fact { width: parent.width; label: "Battery health"; value: "97%"
                   note: "Like new"; noteColor: Theme.greenSoft }
            Hairline {}
        })",
                               420, 420));
    // Only the existence of an image is checked; how it looks is left to whoever opens it.
    EXPECT_FALSE(view.render(qs("components_gallery")).isNull());
}

}  // namespace
}  // namespace nuvro::ui::testing
