// The popover's window: made on the first opening, never before, and always as large as what it
// shows, from the frame it maps with.
#include "ui/menubar/popover_panel.h"

#include "app/model/app_model.h"
#include "app/pages/app_object.h"
#include "model/usage.h"
#include "support/settings_store.h"
#include "testing/temp_dir.h"
#include "ui/menubar/popover_placement.h"
#include "ui/ui_testing.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QtMath>

#include <gtest/gtest.h>

#include <utility>

namespace nuvro::ui {
namespace {

constexpr double kNow = 1'750'000'000;

struct PopoverFixture {
    nuvro::testing::TempDir dir;
    support::SettingsStore settings{dir / "settings.json"};
    app::AppModel model{settings, hooks()};
    app::SettingsRouter router;
    app::App app{model, router};
    QQmlEngine engine;

    PopoverFixture() { app.attach(engine); }

    static app::AppModelHooks hooks() {
        app::AppModelHooks h;
        h.now = [] { return kNow; };
        return h;
    }

    /// Both providers' figures arrive: each shows its two cards instead of its connect card.
    void figuresArrive() {
        model::ProviderUsage usage;
        usage.five = {42, kNow + 7500};
        usage.week = {17, kNow + 4 * 86400};
        model.applyUsage({usage, usage, "wi", 1}, "", true, true, true, true);
    }
};

QSize contentSize(const PopoverPanel& panel) {
    return {qCeil(panel.content()->width()), qCeil(panel.content()->height())};
}

/// Opens the panel: the window's size as it maps, then the content's once the window has drawn it
/// (a window lays out its items only while it shows).
std::pair<QSize, QSize> openAndDraw(PopoverPanel& panel) {
    panel.open(QRect(600, 0, 24, 24));
    const QSize mapped = panel.window()->size();
    bool drawn = false;
    const auto connection =
        QObject::connect(panel.window(), &QQuickWindow::frameSwapped, [&] { drawn = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return drawn; }, 5000));
    QObject::disconnect(connection);
    return {mapped, contentSize(panel)};
}

void closeAndWait(PopoverPanel& panel) {
    panel.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.window()->isVisible(); }, 5000));
}

TEST(PopoverPanel, ItsWindowIsMadeOnTheFirstOpeningAtTheSizeOfWhatItShowsThen) {
    PopoverFixture f;
    PopoverPanel panel(f.engine, {});
    ASSERT_NE(panel.content(), nullptr) << "the view loads without a window";
    EXPECT_EQ(panel.window(), nullptr) << "a popover never opened holds no window";
    f.figuresArrive();

    const auto [mapped, drawn] = openAndDraw(panel);

    EXPECT_EQ(mapped, drawn);
    EXPECT_EQ(mapped.width(), 384);
    EXPECT_EQ(panel.window()->size(), drawn);
    closeAndWait(panel);
}

TEST(PopoverPanel, ItsWindowFollowsWhatItShowsWhileHiddenAndWhileOpen) {
    PopoverFixture f;
    PopoverPanel panel(f.engine, {});
    const QSize connectCards = openAndDraw(panel).second;
    closeAndWait(panel);

    f.figuresArrive();
    const auto [mapped, cards] = openAndDraw(panel);
    EXPECT_GT(cards.height(), connectCards.height()) << "the cards are taller";
    EXPECT_EQ(mapped, cards) << "grown while hidden";

    // OpenAI switched off while the panel shows: its section goes.
    f.model.setShowOpenAI(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return contentSize(panel) != cards; }, 5000));
    EXPECT_EQ(panel.window()->size(), contentSize(panel)) << "shrunk while open";
    closeAndWait(panel);
}

// On a screen too short for everything the body scrolls, so the window stays clear of the
// panel and inside the screen with its footer's buttons in reach.
TEST(PopoverPanel, OnAScreenTooShortTheBodyScrollsAndTheFooterStaysInReach) {
    PopoverFixture f;
    PopoverPanel panel(f.engine, {});
    f.figuresArrive();
    const QScreen& screen = *QGuiApplication::primaryScreen();
    const QRect available = screen.availableGeometry();
    const QRect icon(available.right() - 40, available.top(), 24, 24);
    const double room = popoverRoom({.icon = QRectF(icon), .click = {}}, QRectF(available),
                                    QRectF(screen.geometry()));

    panel.open(icon);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.window()->isExposed(); }, 5000));
    auto* body = panel.content()->findChild<QQuickItem*>(QStringLiteral("bodyView"));
    auto* footer = panel.content()->findChild<QQuickItem*>(QStringLiteral("footer"));
    ASSERT_NE(body, nullptr);
    ASSERT_NE(footer, nullptr);
    const double natural =
        panel.content()->height() - body->height() + body->property("contentHeight").toDouble();
    ASSERT_GT(natural, room) << "this screen (" << available.height()
                             << " high) is tall enough for all of it: the test shows nothing";

    EXPECT_TRUE(body->property("interactive").toBool()) << "it scrolls";
    const QRect frame = panel.window()->geometry();
    EXPECT_GE(frame.top(), icon.bottom() + 1) << "off the panel";
    EXPECT_LE(frame.bottom(), available.bottom()) << "inside the screen";
    const QRectF footerInWindow =
        footer->mapRectToScene(QRectF(0, 0, footer->width(), footer->height()));
    EXPECT_LE(footerInWindow.bottom(), frame.height() + 0.5) << "the footer is in the window";
    panel.window()->grabWindow().save(ui::testing::renderDir() +
                                      QStringLiteral("/popover_short_screen.png"));
    closeAndWait(panel);
}

}  // namespace
}  // namespace nuvro::ui
