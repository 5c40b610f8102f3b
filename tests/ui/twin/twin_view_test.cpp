// The twin's view item with pages made by a fake maker: when a page is made, kept and released,
// and when the view counts as live. Offscreen windows; no web engine.
#include "ui/twin/twin_view.h"

#include "ui/twin/twin_hub.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace nuvro::ui {
namespace {

// Records loads and shown states and drops scripts, since these tests are about when a page is
// made, told and released.
class CountingPage final : public TwinPage {
public:
    void load(const std::string& url) override { loads.push_back(url); }
    void run(const std::string&) override {}
    void setShown(bool shown) override { shows.push_back(shown); }
    std::vector<std::string> loads;
    std::vector<bool> shows;  ///< what the view told the page, in order
};

// Turns the event loop until `done` holds, for at most ten seconds. It gives false on a timeout,
// so callers assert the result.
bool runUntil(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 10'000);
}

// Holds a real QML window with one TwinView in it. `last` is a weak pointer, so the fixture never
// keeps a page alive and `expired()` tells whether the view has let go. The window is declared
// after the engine and the hub, so it is destroyed before them.
struct ViewFixture {
    QQmlEngine engine;
    int made = 0;
    std::weak_ptr<CountingPage> last;
    TwinHub hub{[this](QObject&) {
        ++made;
        auto page = std::make_shared<CountingPage>();
        last = page;
        return page;
    }};
    std::unique_ptr<QQuickWindow> window;
    TwinView* twin = nullptr;

    explicit ViewFixture(int releaseDelayMs = 100) {
        // The hub is attached before the window is created, so the view has it when it is first
        // shown.
        hub.attach(engine);
        QQmlComponent component(&engine);
        // Zoom, amp, base and shadow match `kPopoverTwin`, which the first test relies on when it
        // compares URLs. The window does not ask to be visible, so it stays hidden until a test
        // shows it.
        component.setData(QByteArrayLiteral(R"(
            import QtQuick
            import QtQuick.Window
            import Nuvro.Twin 1.0
            Window {
                width: 200; height: 120
                Item {
                    objectName: "slot"
                    anchors.fill: parent
                    TwinView {
                        objectName: "twin"
                        anchors.fill: parent
                        zoom: 1.06; amp: 0.38; base: -0.3; shadow: true
                        releaseDelay: )") +
                              QByteArray::number(releaseDelayMs) + QByteArrayLiteral(R"(
                    }
                }
            })"),
                          QUrl());
        // If the QML fails to load, the cast gives null and both `window` and `twin` stay null.
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (window) {
            twin = window->findChild<TwinView*>(QStringLiteral("twin"));
        }
    }
};

TEST(TwinView, MakesItsPageWhenShownWithItsOwnOptions) {
    ViewFixture f;
    ASSERT_NE(f.twin, nullptr);
    EXPECT_EQ(f.made, 0) << "nothing while the window is not shown";
    f.window->show();
    ASSERT_TRUE(runUntil([&] { return f.made == 1; }));
    auto page = f.last.lock();
    ASSERT_TRUE(page);
    ASSERT_EQ(page->loads.size(), 1U);
    EXPECT_EQ(page->loads[0], twinURL(f.hub.look(), kPopoverTwin));
    EXPECT_FALSE(f.twin->live()) << "not before the page has drawn";
    f.hub.receive(*page, R"({"type":"drawn"})");
    EXPECT_TRUE(f.twin->live());
}

TEST(TwinView, LetsItsPageGoAfterTheWindowClosesUnlessItReopensFirst) {
    ViewFixture f(300);
    f.window->show();
    ASSERT_TRUE(runUntil([&] { return f.twin->hasPage(); }));
    // The locked pointer is a temporary. Kept in a variable, it would hold the page alive and the
    // `expired()` check below would fail.
    f.hub.receive(*f.last.lock(), R"({"type":"drawn"})");

    // A quick reopen finds the same page.
    f.window->hide();
    f.window->show();
    // 400 ms is longer than the 300 ms delay, so a release still pending from the hide would have
    // happened by now.
    QTest::qWait(400);
    EXPECT_EQ(f.made, 1);
    EXPECT_TRUE(f.twin->hasPage());

    f.window->hide();
    ASSERT_TRUE(runUntil([&] { return !f.twin->hasPage(); })) << "released after the delay";
    EXPECT_TRUE(f.last.expired()) << "nobody else holds it: no web renderer is left";
    EXPECT_FALSE(f.twin->live()) << "the placeholder is back for the next opening";

    f.window->show();
    ASSERT_TRUE(runUntil([&] { return f.made == 2; })) << "a new page on the next opening";
}

// The page hears at once that its window hid, so it stops drawing, and again when it shows; the
// page itself is let go only after the delay.
TEST(TwinView, TellsItsPageAtOnceWhenItsWindowHidesOrShows) {
    // The long delay keeps a release out of this test, so what is seen is only the notice to the
    // page.
    ViewFixture f(5000);
    f.window->show();
    ASSERT_TRUE(runUntil([&] { return f.twin->hasPage(); }));
    auto page = f.last.lock();
    ASSERT_TRUE(page);
    // Drops what the page was told on the first show, so the next entry comes from the hide.
    page->shows.clear();
    f.window->hide();
    EXPECT_EQ(page->shows, std::vector<bool>{false}) << "told before any event loop turn";
    EXPECT_TRUE(f.twin->hasPage());
    f.window->show();
    // Only the last entry is checked, so the page may be told more than once.
    ASSERT_FALSE(page->shows.empty());
    EXPECT_TRUE(page->shows.back());
    EXPECT_EQ(f.made, 1);
}

TEST(TwinView, AHiddenItemCountsAsNotShown) {
    ViewFixture f(50);
    auto* slot = f.window->findChild<QQuickItem*>(QStringLiteral("slot"));
    ASSERT_NE(slot, nullptr);
    // The slot is the view's parent: hiding it hides the view too, even while the window is shown.
    slot->setVisible(false);
    f.window->show();
    // Gives the event loop time to make a page, so a count of zero means something.
    QTest::qWait(100);
    EXPECT_EQ(f.made, 0);
    slot->setVisible(true);
    ASSERT_TRUE(runUntil([&] { return f.made == 1; }));
    slot->setVisible(false);
    // The window is still open here, so hiding the item is enough to have the page released after
    // the 50 ms delay.
    ASSERT_TRUE(runUntil([&] { return !f.twin->hasPage(); }));
}

TEST(TwinView, WithoutAHubItStaysEmpty) {
    // No hub is attached to this engine. The view must still load and show, just without a page.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(QByteArrayLiteral("import QtQuick\nimport QtQuick.Window\nimport Nuvro.Twin "
                                        "1.0\nWindow { TwinView { objectName: \"twin\" } }"),
                      QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(window);
    window->show();
    QTest::qWait(50);
    auto* twin = window->findChild<TwinView*>(QStringLiteral("twin"));
    ASSERT_NE(twin, nullptr);
    EXPECT_FALSE(twin->hasPage());
    EXPECT_FALSE(twin->live());
}

}  // namespace
}  // namespace nuvro::ui
