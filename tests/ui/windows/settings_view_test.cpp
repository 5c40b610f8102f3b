// The settings window's content over a real AppModel and router: the sidebar, the page router and
// the General page's rows, controls and menu-bar preview, with a PNG of each state.
#include "quick_render.h"
#include "ui/theme/palette_qml.h"
#include "view_fixture.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace nuvro::ui::testing {
namespace {

// A model, a router and the settings view over them.
struct Settings : ViewParts<Settings> {
    // Declared before the view, so it is destroyed after it: the app attached to the view's engine
    // has to outlive that engine.
    ViewFixture f;
    // ViewParts reaches this member by the name `view`, so the two have to be renamed together.
    QuickRender view;

    // Sets the tab, attaches the app and loads the view, in that order. A null `tab` leaves the
    // router on the tab it starts with. A QML error is recorded here with its text, and the false
    // returned lets the caller's ASSERT_TRUE stop the test before it looks for items.
    bool open(const char* tab = nullptr) {
        if (tab != nullptr) {
            f.router().setTabText(qs(tab));
        }
        // Attached before the load, because the QML evaluates its bindings against the app's
        // objects while it loads.
        f.bind(view);
        const bool loaded = view.load(QUrl(qs("qrc:/nuvro/windows/qml/SettingsView.qml")));
        EXPECT_TRUE(loaded) << view.errors().toStdString();
        return loaded;
    }
};

TEST(SettingsView, GeneralPageShowsItsRowsAndCurrentChoices) {
    Settings s;
    ASSERT_TRUE(s.open("general"));
    s.render("settings_general");

    // The window takes its size from the root item, so these figures are the view's own and not
    // something the test set.
    EXPECT_EQ(s.view.root()->width(), 820);
    EXPECT_EQ(s.view.root()->height(), 580);
    EXPECT_EQ(s.item("sidebar")->width(), 210);
    // `mid(11)` drops as many characters as "NUVRO LINK " has, so the prefix is expected in
    // capitals and the rest of the version line unchanged.
    EXPECT_EQ(s.text("versionLine"), qs("NUVRO LINK ") + app::App::versionLine().mid(11));
    EXPECT_EQ(s.text("pageEyebrow"), qs("General"));
    EXPECT_EQ(s.text("pageTitleText"), qs("How NUVRO Link behaves."));

    struct Row {
        const char* name;
        const char* title;
        const char* detail;  // empty: none shown
    };
    const Row rows[] = {
        {"launchAtLoginRow", "Open at login", "Keeps NUVRO counting from the moment you log in"},
        {"menuShowsRow", "Menu bar shows", ""},
        {"menuNumberRow", "The number is", "Amber from 75 %, red from 90 %"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QQuickItem* container = s.item(row.name);
        // Stops here because a null `under` means the root: the lookups below would then search
        // the whole view and could find another row's title.
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(s.text("rowTitle", container), qs(row.title));
        // The rows share the names "rowTitle" and "rowDetail", so the search is limited to this
        // row. A row without a detail, such as menuShowsRow, still has the item, but hidden and
        // with empty text.
        QQuickItem* detail = s.item("rowDetail", container);
        EXPECT_EQ(detail->isVisible(), row.detail[0] != '\0');
        EXPECT_EQ(textOf(detail), qs(row.detail));
    }

    QQuickItem* loginSwitch = s.item("launchAtLoginSwitch");
    EXPECT_FALSE(loginSwitch->property("isOn").toBool());
    // Named by what it switches; its state in words beside it.
    EXPECT_EQ(nameOf(loginSwitch), qs("Open at login"));
    EXPECT_EQ(stateOf(loginSwitch), qs("Off"));

    QQuickItem* picker = s.item("menuShowsPicker");
    EXPECT_EQ(accessibleOf(picker)->role(), QAccessible::Grouping);
    for (const char* option : {"both", "eyes", "number"}) {
        SCOPED_TRACE(option);
        // The temporary string lives until the call returns, and `item` copies the name into a
        // QString, so the pointer from `c_str()` stays valid long enough.
        QQuickItem* item = s.item((std::string("option_") + option).c_str(), picker);
        EXPECT_EQ(accessibleOf(item)->role(), QAccessible::RadioButton);
        EXPECT_EQ(checkedOf(item), std::string(option) == "both");
    }
    // The label of the choice in force when nothing has been stored, "closest" in the number menu.
    EXPECT_EQ(s.text("menuNumberLabel"), qs("Closest to a limit"));
}

TEST(SettingsView, SidebarSelectsThePage) {
    Settings s;
    // The router starts on the device's tab, as the popover's Settings button opens it.
    ASSERT_TRUE(s.open());
    s.render("settings_nuvro");

    QQuickItem* nuvroTab = s.item("tab_nuvro");
    EXPECT_TRUE(checkedOf(nuvroTab));
    // The selected tab is told apart by colour too: full ink for its label against ink70 for one
    // that is not selected.
    EXPECT_EQ(colorOf(s.item("tabLabel", nuvroTab)), rgba(palette::ink));
    EXPECT_EQ(colorOf(s.item("tabLabel", s.item("tab_general"))), rgba(palette::ink70));
    EXPECT_EQ(s.text("pageEyebrow"), qs("Your NUVRO"));

    struct Tab {
        const char* value;
        const char* title;
    };
    // The order matters: the view opens on "nuvro" and the loop begins with "general", so each
    // click lands on a tab that is not selected yet and has to change something.
    const Tab tabs[] = {
        {"general", "General"}, {"nuvro", "Your NUVRO"}, {"accounts", "Accounts"},
        {"history", "History"}, {"about", "About"},
    };
    for (const auto& tab : tabs) {
        SCOPED_TRACE(tab.value);
        QQuickItem* button = s.item((std::string("tab_") + tab.value).c_str());
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(nameOf(button), qs(tab.title));
        s.view.click(button);
        EXPECT_EQ(s.f.router().tabText(), qs(tab.value));
        EXPECT_TRUE(checkedOf(button));
        // The router and the checked state must be right as soon as the click returns, while the
        // page's heading gets up to the 10 seconds of `runUntil` to follow.
        EXPECT_TRUE(runUntil([&] { return s.text("pageEyebrow") == qs(tab.title); }));
    }
    // Assistive technology switches tabs too.
    EXPECT_TRUE(accessibleAction(s.item("tab_general"), QAccessibleActionInterface::pressAction()));
    // The loop ended on "about", so "general" here can only come from the press action.
    EXPECT_EQ(s.f.router().tabText(), qs("general"));
}

TEST(SettingsView, NotificationSwitchesShowTheStoredChoicesAndStoreAFlip) {
    Settings s;
    // Stored before the view loads, so the page has to show a choice read from the model and not
    // merely the default, which is on for this switch.
    s.f.model().setSwitch("notifyOnReset", false);
    ASSERT_TRUE(s.open("general"));
    // The notifications sit below the preview: scrolled to the end of the page.
    QQuickItem* area = s.item("pageArea");
    // Clicks go through the window at an item's centre, so the switches have to be scrolled into
    // view first. The end of the page is the content height less the visible height: 900 in an
    // area of 500 gives 400. Content shorter than the area would give a negative offset, which
    // `max` turns into 0.
    area->setProperty("contentY",
                      std::max(0.0, area->property("contentHeight").toDouble() - area->height()));
    s.render("settings_general_notifications");

    struct Row {
        // The name the model knows the switch by, and the stem of its row's and switch's object
        // names; `setting` is the key it is stored under.
        const char* key;
        const char* title;
        std::string_view setting;
        bool on;  // as shown at first: the defaults, but the reset switch turned off
    };
    const Row rows[] = {
        {"notifyAt75", "Warn at 75 %", support::kNotifyAt75Key, false},
        {"notifyAt90", "Warn at 90 %", support::kNotifyAt90Key, true},
        {"notifyAtLimit", "Tell me at the limit", support::kNotifyAtLimitKey, true},
        {"notifyOnReset", "Tell me when it resets", support::kNotifyOnResetKey, false},
        {"notifyOnPace", "Warn when the pace will reach a limit before it resets",
         support::kNotifyOnPaceKey, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        QQuickItem* container = s.item((std::string(row.key) + "Row").c_str());
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(s.text("rowTitle", container), qs(row.title));
        QQuickItem* toggle = s.item((std::string(row.key) + "Switch").c_str());
        EXPECT_EQ(accessibleOf(toggle)->role(), QAccessible::CheckBox);
        EXPECT_EQ(nameOf(toggle), qs(row.title));
        EXPECT_EQ(stateOf(toggle), row.on ? qs("On") : qs("Off"));

        // A flip by click, then one by assistive technology: each stored at once.
        s.view.click(toggle);
        // The model and the settings are both asked, so a flip that changed the view or the model
        // without being stored fails here.
        EXPECT_EQ(s.f.model().switchOn(row.key), !row.on);
        EXPECT_EQ(s.f.settings().boolean(row.setting), !row.on);
        // The second flip undoes the first: notifyAt75 goes off, on, off. Each row therefore ends
        // as it began, and the state word is compared with `row.on` again.
        EXPECT_TRUE(accessibleAction(toggle, QAccessibleActionInterface::toggleAction()));
        EXPECT_EQ(s.f.settings().boolean(row.setting), row.on);
        EXPECT_EQ(stateOf(toggle), row.on ? qs("On") : qs("Off"));
    }
    // The model follows the file, and the view follows the model.
    s.f.model().setSwitch("notifyAt75", true);
    // The loop left this switch off, so "On" shows that a change made directly in the model
    // reached a view that was already open.
    EXPECT_EQ(stateOf(s.item("notifyAt75Switch")), qs("On"));
}

// Goes through a refused change, an accepted one and a switch back off. After the clicks the
// model, the `isOn` property and the spoken state are compared, since they must agree on what the
// system did and not on what was asked for.
TEST(SettingsView, LoginSwitchShowsWhatTheSystemDid) {
    Settings s;
    ASSERT_TRUE(s.open("general"));
    QQuickItem* loginSwitch = s.item("launchAtLoginSwitch");

    // Refused: the switch falls back to the real state.
    s.f.failLoginItem("not allowed");
    // While an error is set, the fixture's login hook returns it and leaves its own state alone,
    // so the model still finds the login item off.
    s.view.click(loginSwitch);
    EXPECT_FALSE(s.f.model().launchAtLogin());
    EXPECT_FALSE(loginSwitch->property("isOn").toBool());
    EXPECT_EQ(stateOf(loginSwitch), qs("Off"));

    // Without an error the hook accepts the new state, so the same click now turns the switch on.
    s.f.failLoginItem(std::nullopt);
    s.view.click(loginSwitch);
    EXPECT_TRUE(s.f.model().launchAtLogin());
    EXPECT_TRUE(loginSwitch->property("isOn").toBool());
    EXPECT_EQ(stateOf(loginSwitch), qs("On"));

    EXPECT_TRUE(accessibleAction(loginSwitch, QAccessibleActionInterface::toggleAction()));
    EXPECT_FALSE(s.f.model().launchAtLogin());
    EXPECT_EQ(stateOf(loginSwitch), qs("Off"));
}

TEST(SettingsView, PickerStoresTheChoiceAndFollowsTheModel) {
    Settings s;
    ASSERT_TRUE(s.open("general"));
    QQuickItem* picker = s.item("menuShowsPicker");

    s.view.click(s.item("option_eyes", picker));
    // The choice must arrive in the page object, in the settings and in the options' checked
    // states, with the former choice unchecked.
    EXPECT_EQ(s.f.app().general()->menuShows(), qs("eyes"));
    EXPECT_EQ(s.f.settings().string("menuShows"), "eyes");
    EXPECT_TRUE(checkedOf(s.item("option_eyes", picker)));
    EXPECT_FALSE(checkedOf(s.item("option_both", picker)));

    // A change made elsewhere still reaches the picker after the user chose.
    s.f.app().general()->setMenuShows(qs("number"));
    // Assigning to a bound QML property drops its binding, so a picker that overwrote its own
    // selection on the click could stay on "eyes" here.
    EXPECT_EQ(picker->property("selection").toString(), qs("number"));
    EXPECT_TRUE(checkedOf(s.item("option_number", picker)));
}

TEST(SettingsView, PreviewShowsEyesAndFigureAsChosen) {
    struct Case {
        const char* shows;
        bool eyes;
        bool figure;
    };
    const Case cases[] = {{"both", true, true}, {"eyes", true, false}, {"number", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        // A new view for each case, with the choice made before it opens, so nothing is carried
        // over from the case before.
        Settings s;
        s.f.app().general()->setMenuShows(qs(c.shows));
        ASSERT_TRUE(s.open("general"));
        s.render((std::string("settings_preview_") + c.shows).c_str());

        // `shown` also fails when the item does not exist, so a part that is switched off must be
        // present but invisible. That is why the figure's text can be read below even in the
        // "eyes" case.
        EXPECT_EQ(s.shown("previewEyes"), c.eyes);
        EXPECT_EQ(s.shown("previewFigure"), c.figure);
        if (c.eyes && c.figure) {
            EXPECT_LT(s.item("previewEyes")->x(), s.item("previewFigure")->x());
        }
        // Without a usage window the figure reads "--" in ink.
        EXPECT_EQ(s.text("previewFigure"), qs("--"));
        EXPECT_EQ(colorOf(s.item("previewFigure")), rgba(palette::ink));
    }
}

TEST(SettingsView, PreviewFigureTakesTheLevelColour) {
    struct Case {
        double pct;
        palette::Color color;
    };
    // One value below 75, one from 75 up to 90 and two above 90, matching the thresholds named in
    // the row's detail text; 100 must stay red.
    const Case cases[] = {
        {42, palette::ink}, {80, palette::amber}, {95, palette::red}, {100, palette::red}};
    // One view serves all the cases, so each colour has to come from an update to an open page.
    Settings s;
    ASSERT_TRUE(s.open("general"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pct);
        // The other figure is 10 and the second provider is absent, so the figure closest to a
        // limit is `c.pct` in each case: 42, 80, 95 and 100 all exceed 10.
        s.f.publishUsage(c.pct, 10, std::nullopt, std::nullopt);
        EXPECT_EQ(s.text("previewFigure"), s.f.app().popover()->percentText(c.pct));
        EXPECT_EQ(colorOf(s.item("previewFigure")), rgba(c.color));
        if (c.pct == 80) {
            s.render("settings_preview_amber");
        }
    }
}

TEST(SettingsView, NumberMenuListsEveryChoiceAndStoresOne) {
    Settings s;
    ASSERT_TRUE(s.open("general"));
    QQuickItem* button = s.item("menuNumberButton");
    // The menu is looked up as a plain object, not as an item, so its state is read through
    // properties.
    QObject* menu = s.view.object(qs("menuNumberMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(accessibleOf(button)->role(), QAccessible::ButtonMenu);

    EXPECT_TRUE(accessibleAction(button, QAccessibleActionInterface::pressAction()));
    // Opening may take several frames, so the picture and the entries wait for it.
    ASSERT_TRUE(runUntil([&] { return menu->property("opened").toBool(); }));
    s.render("settings_number_menu");

    const QVariantList options = app::GeneralPage::menuNumberOptions();
    // The count is checked before the loop, which by itself would not notice an entry beyond the
    // listed options.
    ASSERT_EQ(menu->property("count").toInt(), options.size());
    for (const auto& option : options) {
        const auto map = option.toMap();
        const QString value = map.value(qs("value")).toString();
        SCOPED_TRACE(value.toStdString());
        QQuickItem* entry = s.item(("menuNumber_" + value.toStdString()).c_str());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(textOf(entry), map.value(qs("label")).toString());
        // Nothing has been chosen yet, so "closest" is the one entry expected to be checked.
        EXPECT_EQ(entry->property("checked").toBool(), value == qs("closest"));
    }

    s.view.click(s.item("menuNumber_claude5"));
    EXPECT_EQ(s.f.app().general()->menuNumber(), qs("claude5"));
    EXPECT_EQ(s.text("menuNumberLabel"), s.f.app().general()->menuNumberLabel());
    // The choice must be stored at once, but the menu may take time to close.
    EXPECT_TRUE(runUntil([&] { return !menu->property("visible").toBool(); }));
}

TEST(SettingsView, EveryTextAndControlIsReachableByAssistiveTechnology) {
    Settings s;
    ASSERT_TRUE(s.open("general"));

    // A snapshot taken before the menu opens; `find` and `has` search this copy and do not see
    // later changes.
    const auto tree = accessibleTree(s.view.window());
    const auto find = [&](QAccessible::Role role, const QString& name) {
        return std::find_if(tree.begin(), tree.end(), [&](const AccessibleNode& n) {
            return n.role == role && n.name == name;
        });
    };
    const auto has = [&](QAccessible::Role role, const char* name) {
        return find(role, qs(name)) != tree.end();
    };
    EXPECT_TRUE(has(QAccessible::StaticText, "NUVRO"));
    EXPECT_TRUE(has(QAccessible::StaticText, "How NUVRO Link behaves."));
    EXPECT_TRUE(has(QAccessible::StaticText, "Open at login"));
    EXPECT_TRUE(has(QAccessible::StaticText, "Menu bar shows"));
    EXPECT_TRUE(has(QAccessible::StaticText, "Amber from 75 %, red from 90 %"));
    EXPECT_TRUE(has(QAccessible::StaticText, "In your menu bar"));
    // No usage has been published, so the preview's figure is read out as "--".
    EXPECT_TRUE(has(QAccessible::StaticText, "--"));
    // The same words as the static text above, but with another role: the row's title and the
    // switch named after it are separate nodes.
    EXPECT_TRUE(has(QAccessible::CheckBox, "Open at login"));
    // The button is named by its current choice, not by the title of its row.
    EXPECT_TRUE(has(QAccessible::ButtonMenu, qs("Closest to a limit").toStdString().c_str()));
    for (const char* tab : {"General", "Your NUVRO", "Accounts", "History", "About"}) {
        EXPECT_TRUE(has(QAccessible::PageTab, tab)) << tab;
    }
    const auto both = find(QAccessible::RadioButton, qs("Both"));
    // `find` returns the end iterator when nothing matches, which must not be dereferenced.
    ASSERT_NE(both, tree.end());
    EXPECT_TRUE(both->checked);
    EXPECT_TRUE(has(QAccessible::RadioButton, "Eyes"));
    EXPECT_TRUE(has(QAccessible::RadioButton, "Number"));
    EXPECT_EQ(unreachableTexts(s.view.window()), QStringList());

    // The open menu's entries too.
    ASSERT_TRUE(
        accessibleAction(s.item("menuNumberButton"), QAccessibleActionInterface::pressAction()));
    QObject* menu = s.view.object(qs("menuNumberMenu"));
    ASSERT_TRUE(runUntil([&] { return menu->property("opened").toBool(); }));
    EXPECT_EQ(unreachableTexts(s.view.window()), QStringList());
}

// The item that has the keyboard focus now, after one more press of `key`.
QQuickItem* press(Settings& s, Qt::Key key) {
    QTest::keyClick(s.view.window(), key);
    // Null when no item has the focus, so the Tab walks check it before use.
    return s.view.window()->activeFocusItem();
}

// A keyboard-only walk of the General page: Tab reaches the page tabs and every control, each
// named for screen readers and ringed while it has the focus; the keys act on what they reach.
TEST(SettingsView, TheKeyboardReachesNamesAndWorksEveryControl) {
    Settings s;
    ASSERT_TRUE(s.open("general"));
    // Keyboard focus belongs to the active window, so activation is requested before the first
    // Tab.
    s.view.window()->requestActivate();

    std::vector<QString> reached;
    QQuickItem* first = nullptr;
    // Forty presses bound the walk. It ends sooner when the first control comes round again: with
    // 15 controls, on the 16th press.
    for (int presses = 0; presses < 40; ++presses) {
        QQuickItem* focused = press(s, Qt::Key_Tab);
        ASSERT_NE(focused, nullptr);
        if (focused == first) {
            break;  // round the whole window once
        }
        if (first == nullptr) {
            first = focused;
        }
        SCOPED_TRACE(focused->objectName().toStdString());
        reached.push_back(focused->objectName());
        EXPECT_FALSE(nameOf(focused).isEmpty()) << "a control without a name";
        // The page scrolls to the control the keyboard reached.
        const QRectF box =
            focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
        // Scene coordinates include the scroll offset and match the window's own, so a control
        // that is partly cut off fails as well.
        EXPECT_TRUE(QRectF(0, 0, s.view.window()->width(), s.view.window()->height()).contains(box))
            << "out of view at y " << box.y();
        // Searched under the focused control, since the rings share one name. `view.item` does not
        // fail the test itself, which leaves the message to the assertion below.
        QQuickItem* ring = s.view.item(qs("focusRing"), focused);
        ASSERT_NE(ring, nullptr) << "no focus ring on " << nameOf(focused).toStdString();
        EXPECT_TRUE(ring->isVisible());
    }
    s.render("settings_general_keyboard");
    for (const char* control :
         {"tab_nuvro", "tab_general", "tab_accounts", "tab_history", "tab_about",
          "launchAtLoginSwitch", "menuShowsPicker", "notifyAt75Switch", "notifyAt90Switch",
          "notifyAtLimitSwitch", "notifyOnResetSwitch"}) {
        EXPECT_NE(std::find(reached.begin(), reached.end(), qs(control)), reached.end())
            << control << " is never reached";
    }

    // Return flips a switch; the arrows move a picker's choice and the selected tab.
    QQuickItem* loginSwitch = s.item("launchAtLoginSwitch");
    // Focus is given with the reason Tab would give, so the control reacts as if the keyboard had
    // reached it.
    loginSwitch->forceActiveFocus(Qt::TabFocusReason);
    const bool wasOn = s.f.model().launchAtLogin();
    press(s, Qt::Key_Return);
    EXPECT_EQ(s.f.model().launchAtLogin(), !wasOn);

    QQuickItem* picker = s.item("menuShowsPicker");
    picker->forceActiveFocus(Qt::TabFocusReason);
    const QVariant before = picker->property("selection");
    // Starting from "both": Right gives "eyes", Left returns to "both", and two more Lefts change
    // nothing. If the choice wrapped round, the check below would find another option.
    press(s, Qt::Key_Right);
    press(s, Qt::Key_Left);
    press(s, Qt::Key_Left);
    press(s, Qt::Key_Left);  // past the first option: stays there
    EXPECT_EQ(picker->property("selection").toString(), qs("both"));
    press(s, Qt::Key_Right);
    EXPECT_EQ(picker->property("selection").toString(), qs("eyes"));
    // `property` returns an invalid QVariant for a name the object does not have.
    EXPECT_NE(picker->property("selection"), QVariant()) << before.toString().toStdString();

    // The selected tab is still "general" while the focus is put on "accounts". Down must give
    // "history", so the arrows move from the focused tab, not the selected one, and take both
    // focus and selection along.
    s.item("tab_accounts")->forceActiveFocus(Qt::TabFocusReason);
    QQuickItem* next = press(s, Qt::Key_Down);
    EXPECT_EQ(s.f.router().property("tab").toString(), qs("history"));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->objectName(), qs("tab_history"));
    next = press(s, Qt::Key_Down);
    EXPECT_EQ(s.f.router().property("tab").toString(), qs("about"));
    EXPECT_EQ(next->objectName(), qs("tab_about"));
    next = press(s, Qt::Key_Down);  // the last tab: nowhere further
    EXPECT_EQ(next->objectName(), qs("tab_about"));
    // From "about", the first Up goes to "history" and the second to "accounts"; just the end of
    // the two steps is checked.
    next = press(s, Qt::Key_Up);
    next = press(s, Qt::Key_Up);
    EXPECT_EQ(s.f.router().property("tab").toString(), qs("accounts"));
    EXPECT_EQ(next->objectName(), qs("tab_accounts"));
}

}  // namespace
}  // namespace nuvro::ui::testing

namespace nuvro::ui::testing {
namespace {

// On every page, a control Tab reaches below or above the view scrolls into it, so a keyboard
// user sees the ring of what they are on.
TEST(SettingsView, EveryPageScrollsToTheControlTheKeyboardReaches) {
    for (const char* tab : {"general", "nuvro", "accounts", "history", "about"}) {
        SCOPED_TRACE(tab);
        Settings s;
        // Usage and a device are in place before the page loads, so the walk covers pages with
        // data and not their first-start state.
        s.f.publishUsage(42, 17, 63, 81);
        s.f.plugDevice();
        ASSERT_TRUE(s.open(tab));
        s.view.window()->requestActivate();
        const QRectF window(0, 0, s.view.window()->width(), s.view.window()->height());
        QQuickItem* first = nullptr;
        // The bound is higher than in the walk of the General page alone, as this one visits all
        // five pages.
        for (int presses = 0; presses < 60; ++presses) {
            QQuickItem* focused = press(s, Qt::Key_Tab);
            ASSERT_NE(focused, nullptr);
            if (focused == first) {
                break;
            }
            if (first == nullptr) {
                first = focused;
            }
            // Let a scroll settle into the frame before reading where the control is.
            QCoreApplication::processEvents();
            const QRectF box =
                focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
            // Not fatal, so one run reports all the controls left out of view on a page.
            EXPECT_TRUE(window.contains(box))
                << focused->objectName().toStdString() << " out of view at y " << box.y();
        }
    }
}

}  // namespace
}  // namespace nuvro::ui::testing
