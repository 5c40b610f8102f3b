// The popover's window: made on the first opening, never before, and always as large as what it
// shows, from the frame it maps with.
#include "ui/menubar/popover_panel.h"

#include "app/model/app_model.h"
#include "app/pages/app_object.h"
#include "model/usage.h"
#include "support/settings_store.h"
#include "testing/temp_dir.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtMath>

#include <gtest/gtest.h>

#include <utility>

namespace nuvro::ui {
namespace {

constexpr double kNow = 1'750'000'000;

struct PopoverFixture {
    testing::TempDir dir;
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

}  // namespace
}  // namespace nuvro::ui
