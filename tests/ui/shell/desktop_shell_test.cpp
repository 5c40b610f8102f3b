// The shell's windows offscreen: what opens at start, the fast status switch, reopening, the
// welcome's end, and the popover's ways of closing.
#include "ui/shell/desktop_shell.h"

#include "app/model/app_model.h"
#include "app/pages/app_object.h"
#include "support/settings_store.h"
#include "testing/temp_dir.h"
#include "ui/menubar/popover_panel.h"
#include "ui/shell/quick_window.h"

#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

namespace nuvro::ui {
namespace {

// Starts a real desktop shell on a model with a fixed clock and settings in a temporary directory,
// then drives its popover, settings and welcome windows as a user would. The callbacks handed to
// the shell record into the fixture: fast status switches in order, opened URLs, and quits. The
// shell starts inside the constructor, so a test begins with the start-up windows already open and
// their effects recorded. The shell is declared last and so destroyed first, while the model,
// settings and recorders it was given still exist.
struct ShellFixture {
    testing::TempDir dir;
    support::SettingsStore settings{dir / "settings.json"};
    std::unique_ptr<app::AppModel> model;
    std::vector<bool> fastStat;
    std::vector<std::string> opened;
    int quits = 0;
    DesktopShell shell;

    explicit ShellFixture(bool welcomeDone = true) {
        // Has to be stored before the shell starts, since the start decides whether the welcome
        // opens. Only the welcome test passes false.
        if (welcomeDone) {
            settings.setBoolean(support::kWelcomeDoneKey, true);
        }
        app::AppModelHooks hooks;
        hooks.now = [] { return 1'750'000'000.0; };
        hooks.openUrl = [this](const std::string& url) { opened.push_back(url); };
        // The help action appends its path to this host, which gives the "/setup" address checked
        // below.
        hooks.makerHost = [] { return std::string("https://nuvro.example"); };
        model = std::make_unique<app::AppModel>(settings, hooks);
        shell.registerFonts();
        shell.start(app::FaceServices{
            .model = *model,
            .settings = settings,
            .setFastStat = [this](bool on) { fastStat.push_back(on); },
            .connect = [](model::Provider) {},
            .quit = [this] { ++quits; },
        });
    }
};

// Runs the event loop while it polls, for up to 5 s. Closing, fading and focus changes finish in
// later events, so a plain check straight after the call could come too early.
bool eventually(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 5000);
}

TEST(DesktopShell, WithoutATrayThePopoverOpensAsAWindowAtStart) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "offscreen has no tray";
    ShellFixture f;
    ASSERT_TRUE(f.shell.panel()->isOpen());
    EXPECT_TRUE(f.shell.panel()->window()->isVisible());
    EXPECT_FALSE(f.shell.panel()->window()->flags() & Qt::FramelessWindowHint);
    // Compares the whole record, so a second switch during the start would fail as well as a
    // missing one.
    EXPECT_EQ(f.fastStat, std::vector<bool>{true});
    // Reopening (a second copy) shows it again after the user closed it.
    f.shell.panel()->window()->close();
    ASSERT_TRUE(eventually([&] { return !f.shell.panel()->isOpen(); }));
    f.shell.reopen();
    EXPECT_TRUE(f.shell.panel()->isOpen());
}

TEST(DesktopShell, AClickedNotificationOpensThePopoverWindowWithoutATray) {
    ShellFixture f;
    f.shell.panel()->window()->close();
    ASSERT_TRUE(eventually([&] { return !f.shell.panel()->isOpen(); }));

    f.shell.showPopover();

    EXPECT_TRUE(f.shell.panel()->isOpen());
    EXPECT_TRUE(f.shell.panel()->window()->isVisible());
    EXPECT_FALSE(f.shell.panel()->window()->flags() & Qt::FramelessWindowHint);
}

TEST(DesktopShell, TheSettingsWindowSwitchesFastStatusAndReopensOnTheLastTab) {
    ShellFixture f;
    // Drops the switch recorded when the popover opened at start, leaving only what the settings
    // window causes.
    f.fastStat.clear();
    f.shell.openSettings(app::SettingsTab::general);
    QQuickView* view = f.shell.settingsWindow()->view();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->title(), QStringLiteral("NUVRO Link Settings"));
    EXPECT_EQ(view->size(), QSize(820, 580));
    view->close();
    // Asks the shell for the view again instead of using the local pointer, which may no longer be
    // valid once the window has closed.
    ASSERT_TRUE(eventually([&] { return f.shell.settingsWindow()->view() == nullptr; }))
        << "a closed window holds no scene";
    EXPECT_EQ(f.fastStat, (std::vector<bool>{true, false}));

    // The popover switched fast status on; closing the settings window still ends it.
    f.shell.panel()->open(std::nullopt);
    f.shell.openSettings(std::nullopt);
    f.shell.settingsWindow()->close();
    ASSERT_TRUE(eventually([&] { return !f.shell.settingsWindow()->isOpen(); }));
    EXPECT_FALSE(f.fastStat.back());
}

TEST(DesktopShell, ThePopoversSettingsActionOpensYourNuvro) {
    ShellFixture f;
    // Leaves another tab as the last one used, so ending on "nuvro" below shows that the action
    // picks the tab itself rather than reopening the last.
    f.shell.openSettings(app::SettingsTab::about);
    f.shell.settingsWindow()->close();
    QObject* root = f.shell.panel()->content();
    ASSERT_NE(root, nullptr);
    app::PopoverPage* actions = f.shell.app().popover();
    actions->settings();
    ASSERT_TRUE(f.shell.settingsWindow()->isOpen());
    EXPECT_EQ(f.shell.app().settings()->tabText(), QStringLiteral("nuvro"));
    actions->help();
    ASSERT_EQ(f.opened.size(), 1u);
    EXPECT_EQ(f.opened[0], "https://nuvro.example/setup");
    actions->quit();
    EXPECT_EQ(f.quits, 1);
}

TEST(DesktopShell, ThePopoverClosesOnEscapeAndOnASecondClick) {
    ShellFixture f;
    PopoverPanel& panel = *f.shell.panel();
    // The start opened the panel as a plain window. It has to be closed first, or the toggle would
    // close it instead of opening it at the icon.
    panel.close();
    ASSERT_TRUE(eventually([&] { return !panel.window()->isVisible(); }));

    panel.toggle(QRect(600, 0, 24, 24));
    ASSERT_TRUE(panel.isOpen());
    EXPECT_TRUE(panel.window()->flags() & Qt::FramelessWindowHint);
    EXPECT_EQ(panel.window()->width(), 384);
    // The icon spans y 0 to 24, and 24 + 6 = 30.
    EXPECT_EQ(panel.window()->y(), 30) << "6 below the icon";
    EXPECT_TRUE(f.fastStat.back());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Delivered synchronously, so the panel counts as closed and fast status is off at once; the
    // window itself stays visible until the fade ends, hence the wait.
    QCoreApplication::sendEvent(panel.window(), &escape);
    EXPECT_FALSE(panel.isOpen());
    EXPECT_FALSE(f.fastStat.back());
    EXPECT_TRUE(eventually([&] { return !panel.window()->isVisible(); })) << "faded out";

    panel.toggle(QRect(600, 0, 24, 24));
    ASSERT_TRUE(panel.isOpen());
    panel.toggle(QRect(600, 0, 24, 24));
    EXPECT_FALSE(panel.isOpen());
}

TEST(DesktopShell, ThePopoverClosesOnAClickOutsideItButNotInside) {
    ShellFixture f;
    PopoverPanel& panel = *f.shell.panel();
    panel.close();
    panel.open(QRect(600, 0, 24, 24));
    ASSERT_TRUE(panel.isOpen());
    // A tool window (a popup would be hidden from screen readers) that holds the pointer while
    // shown, so it gets every press, in its own coordinates.
    EXPECT_EQ(panel.window()->flags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(panel.window()->flags() & Qt::X11BypassWindowManagerHint);
    // The panel is 384 wide, so x 380 is just inside its right edge.
    QTest::mouseClick(panel.window(), Qt::LeftButton, {}, QPoint(380, 300));
    EXPECT_TRUE(panel.isOpen());
    // A negative x lies left of the window. Only a press is sent, so the panel has to close
    // without waiting for the release.
    QTest::mousePress(panel.window(), Qt::LeftButton, {}, QPoint(-200, 40));
    EXPECT_FALSE(panel.isOpen());
    EXPECT_FALSE(f.fastStat.back());
    // The press that closed it was on the tray icon: its click must not open it again.
    f.shell.panel()->toggle(QRect(600, 0, 24, 24));
    EXPECT_FALSE(panel.isOpen());
}

TEST(DesktopShell, ThePopoverClosesWhenTheFocusItHadGoesElsewhere) {
    ShellFixture f;
    PopoverPanel& panel = *f.shell.panel();
    panel.close();
    panel.open(QRect(600, 0, 24, 24));
    // The panel must really have the focus before another window takes it; otherwise there would
    // be no loss of focus to react to.
    ASSERT_TRUE(eventually([&] { return panel.window()->isActive(); }));
    EXPECT_TRUE(panel.isOpen());
    QWindow other;
    other.show();
    other.requestActivate();
    EXPECT_TRUE(eventually([&] { return !panel.isOpen(); }));
}

TEST(DesktopShell, TheFirstStartOpensTheWelcomeAndClosingItFinishesIt) {
    ShellFixture f(false);
    QQuickView* found = nullptr;
    // Searches the application's top-level windows by object name. A match that is not a
    // QQuickView casts to null and fails the assertion below.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == QStringLiteral("welcomeWindow") && window->isVisible()) {
            found = qobject_cast<QQuickView*>(window);
        }
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->title(), QStringLiteral("Welcome to NUVRO"));
    // A missing key counts as not done, so merely showing the welcome must not mark it finished.
    EXPECT_FALSE(f.settings.boolean(support::kWelcomeDoneKey).value_or(false));
    // Closed as the title-bar button closes it, not through its own button.
    found->close();
    EXPECT_TRUE(
        eventually([&] { return f.settings.boolean(support::kWelcomeDoneKey).value_or(false); }));
}

}  // namespace
}  // namespace nuvro::ui
