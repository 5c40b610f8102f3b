// The real twin page in QtWebEngine on an X display (Xvfb, started by with_display.py): it loads
// over the "nuvro" scheme, says it is ready, takes the replay, draws each edition and colour set,
// and a click on the device posts a tap that becomes a gesture line.
#include "model/json_parse.h"
#include "ui/theme/palette_qml.h"
#include "ui/twin/twin_hub.h"
#include "ui/twin/twin_view.h"
#include "ui/twin/twin_web_engine.h"
#include "ui/twin/web_engine_page.h"
#include "ui/ui_testing.h"

#include <QApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace nuvro::ui {
namespace {

using app::CaseColor;
using app::Edition;
using testing::renderDir;

// Chromium starts, compiles the page and draws on the software renderer: generous bounds, never
// measurements.
constexpr int kPageTimeoutMs = 60'000;

/// One window with one twin, fed by a hub whose pages are real web views.
struct PageFixture {
    // Fields die in reverse order: the window goes before the engine that made its items, and both
    // go before the hub and the two vectors its hooks write to. Keep that order when adding one.
    std::vector<std::string> sent;
    std::vector<std::string> log;
    bool answering = true;
    TwinHub hub{nullptr,
                {.send = [this](std::string line) { sent.push_back(std::move(line)); },
                 .answering = [this] { return answering; },
                 .log = [this](const std::string& line) { log.push_back(line); }}};
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    TwinView* twin = nullptr;
    QStringList posted;
    QStringList messages;

    // The look, the page maker and the engine are all given to the hub before the component is
    // created, because creating it makes the TwinView that relies on them. The window starts
    // hidden, as a QML Window does by default; showAndDraw shows it.
    explicit PageFixture(const TwinLook& look = {}, QSize size = {380, 172}) {
        hub.setLook(look);
        hub.setMaker(twinWebEngine(hub, [this](const std::string& line) { log.push_back(line); }));
        hub.attach(engine);
        QQmlComponent component(&engine);
        component.setData(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Window
            import Nuvro.Twin 1.0
            Window {
                width: %1; height: %2
                color: "#141417"
                // Controls around the twin, as on its pages; no size, so nothing drawn.
                Item { objectName: "before"; activeFocusOnTab: true }
                TwinView {
                    objectName: "twin"
                    anchors.fill: parent
                    zoom: 1.06; amp: 0.38; base: -0.3; shadow: true
                }
                Item { objectName: "after"; activeFocusOnTab: true }
            })")
                              .arg(size.width())
                              .arg(size.height())
                              .toUtf8(),
                          QUrl());
        // create() returns null when the QML does not compile, and the cast gives null for a root
        // that is not a window; both leave `window` and `twin` null.
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (window) {
            twin = window->findChild<TwinView*>(QStringLiteral("twin"));
        }
    }

    // Null until the view has made its page, which is what showAndDraw polls for, and null as well
    // for a page of another class.
    WebEnginePage* page() const {
        return twin ? dynamic_cast<WebEnginePage*>(twin->page()) : nullptr;
    }

    /// Shows the window and waits for the page's first frame.
    bool showAndDraw() {
        window->show();
        if (!QTest::qWaitFor([&] { return page() != nullptr; }, kPageTimeoutMs)) {
            return false;
        }
        // Connected before the wait for live(), so that a message sent during start-up, such as
        // "ready", is already recorded when this returns.
        QObject::connect(page(), &WebEnginePage::posted,
                         [this](const QString& type) { posted << type; });
        QObject::connect(page(), &WebEnginePage::message,
                         [this](const QString& text) { messages << text; });
        return QTest::qWaitFor([&] { return twin->live(); }, kPageTimeoutMs);
    }

    /// What the page holds now, as it reports it.
    std::optional<nlohmann::json> pageState() {
        // Old messages go first, since the first one to arrive after the request is taken as its
        // answer.
        messages.clear();
        // The state is not a return value of run(): the script makes the page post it as a
        // message, which lands in `messages` through the signal connected in showAndDraw.
        page()->run(
            "window.webkit.messageHandlers.nuvro.postMessage({type: 'state', state: "
            "twin.state()})");
        if (!QTest::qWaitFor([&] { return !messages.isEmpty(); }, kPageTimeoutMs)) {
            return std::nullopt;
        }
        auto body = model::parseJSON(messages.first().toStdString());
        if (!body || !body->contains("state")) {
            return std::nullopt;
        }
        return (*body)["state"];
    }

    /// The window once the page has stopped drawing (a gesture or a colour fade has ended).
    QImage grab() {
        // No page reports -1 frames, so the first pass cannot count as settled and at least two
        // readings are compared. With counts of 12, 15 and 15 the third reading ends the wait.
        double frames = -1;
        const bool settled = QTest::qWaitFor(
            [&] {
                const auto state = pageState();
                const double now = state ? state->value("frames", 0.0) : 0.0;
                const bool still = now == frames;
                frames = now;
                // Time for another frame to be drawn between two readings; without it, two quick
                // readings could agree in the middle of a movement.
                QTest::qWait(400);
                return still;
            },
            kPageTimeoutMs);
        if (!settled) {
            ADD_FAILURE() << "the page never stopped drawing";
        }
        return window->grabWindow();
    }
};

/// How many pixels of `image` lie within `tolerance` (per channel) of `rgb`.
int pixelsNear(const QImage& image, QRgb rgb, int tolerance = 40) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The match is a box around the colour: for (210, 116, 79) and a tolerance of 40 it
            // takes red 170 to 250, green 76 to 156 and blue 39 to 119, which leaves room for
            // light and shade.
            if (std::abs(qRed(p) - qRed(rgb)) <= tolerance &&
                std::abs(qGreen(p) - qGreen(rgb)) <= tolerance &&
                std::abs(qBlue(p) - qBlue(rgb)) <= tolerance) {
                ++count;
            }
        }
    }
    return count;
}

TEST(TwinPage, LoadsSaysReadyTakesTheReplayAndDraws) {
    PageFixture f;
    ASSERT_TRUE(f.window);
    // State from before the page existed reaches it through the replay.
    model::UsageSnapshot snapshot;
    snapshot.claude = model::ProviderUsage{};
    snapshot.claude->five = {42.5, 1'765'900'000.0};
    snapshot.claude->week = {12.0, 1'766'400'000.0};
    snapshot.claude->plan = "Max";
    snapshot.sessions = "wti";
    f.hub.pushUsage(snapshot);
    model::DeviceInfo device;
    device.connected = true;
    device.stat = model::DeviceStat{};
    device.stat->hasBattery = true;
    device.stat->pct = 64;
    device.stat->charging = true;
    device.stat->mood = "happy";
    f.hub.pushDevice(device);

    ASSERT_TRUE(f.showAndDraw()) << "log: " << (f.log.empty() ? "" : f.log.front());
    EXPECT_TRUE(f.posted.contains(QStringLiteral("ready")));
    EXPECT_TRUE(f.log.empty()) << f.log.front();

    const auto state = f.pageState();
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["edition"], "nuvro");
    EXPECT_EQ((*state)["front"], "terracotta");
    EXPECT_EQ((*state)["back"], "graphite");
    EXPECT_EQ((*state)["mood"], "happy");
    EXPECT_EQ((*state)["power"], nlohmann::json({true, 64, true, true}));
    EXPECT_EQ((*state)["plan"], "Max");
    EXPECT_EQ((*state)["sess"], "wti");
    EXPECT_EQ((*state)["usage"]["claude"]["s5"], 42.5);

    // Later changes arrive as calls.
    f.hub.applyColors(CaseColor::ember, std::nullopt);
    f.hub.playGesture("bounce");
    const auto after = f.pageState();
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)["front"], "ember");
    // Without a back colour the back takes the front's.
    EXPECT_EQ((*after)["back"], "ember");

    const QImage shot = f.grab();
    shot.save(renderDir() + QStringLiteral("/twin-page-live.png"));
}

TEST(TwinPage, DrawsEveryEditionInItsColours) {
    struct Look {
        Edition edition;
        CaseColor front;
        std::optional<CaseColor> back;
        QRgb frontRgb;
    };
    const Look looks[] = {
        {Edition::nuvro, CaseColor::terracotta, CaseColor::graphite, qRgb(210, 116, 79)},
        {Edition::plumo, CaseColor::ember, std::nullopt, qRgb(213, 70, 44)},
        {Edition::vintle, CaseColor::terracotta, CaseColor::ember, qRgb(210, 116, 79)},
        {Edition::nuvro, CaseColor::graphite, CaseColor::terracotta, qRgb(38, 42, 48)},
        {Edition::plumo, CaseColor::graphite, std::nullopt, qRgb(38, 42, 48)},
        {Edition::vintle, CaseColor::ember, CaseColor::graphite, qRgb(213, 70, 44)},
    };
    PageFixture f({}, {380, 240});
    ASSERT_TRUE(f.showAndDraw()) << "log: " << (f.log.empty() ? "" : f.log.front());
    // The window with nothing drawn in it, in the colour the QML gives it (#141417). The two must
    // stay the same, or a blank page would pass the comparison below.
    const QImage empty = [&] {
        QImage image(f.window->size(), QImage::Format_RGB32);
        image.fill(QColor(0x14, 0x14, 0x17));
        return image;
    }();
    for (const auto& look : looks) {
        // Counted before the changes: "drawn" may already be in the list from earlier frames, so a
        // new one shows up as a higher count, not as its mere presence.
        const auto drawnBefore = f.posted.count(QStringLiteral("drawn"));
        f.hub.applyColors(look.front, look.back);
        f.hub.applyEdition(look.edition);
        // The reloaded page's first frame.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return f.posted.count(QStringLiteral("drawn")) > drawnBefore; }, kPageTimeoutMs));
        const QImage shot = f.grab();
        const QString name =
            QStringLiteral("twin-page-%1-%2-%3.png")
                .arg(QString::fromUtf8(app::rawValue(look.edition).data()),
                     QString::fromUtf8(app::rawValue(look.front).data()),
                     QString::fromUtf8(app::rawValue(look.back.value_or(look.front)).data()));
        shot.save(renderDir() + QLatin1Char('/') + name);
        // QImage compares unequal when the formats differ, so without the conversion this check
        // could pass on an empty window.
        EXPECT_NE(shot.convertToFormat(QImage::Format_RGB32), empty) << name.toStdString();
        // The graphite case is near the dark background: count closer.
        const int tolerance = look.front == CaseColor::graphite ? 10 : 40;
        // Graphite (38, 42, 48) is 18, 22 and 25 away from the background (20, 20, 23): a
        // tolerance of 40 would count the whole background, 10 leaves it out.
        EXPECT_GT(pixelsNear(shot, look.frontRgb, tolerance), 300)
            << name.toStdString() << ": the front colour shows";
        const auto state = f.pageState();
        ASSERT_TRUE(state);
        EXPECT_EQ((*state)["edition"], std::string(app::rawValue(look.edition)));
    }
}

TEST(TwinPage, AClickOnTheDevicePostsATapThatBecomesAGestureLine) {
    PageFixture f;
    ASSERT_TRUE(f.showAndDraw());
    const QPoint centre(f.window->width() / 2, f.window->height() / 2);
    QTest::mouseClick(f.window.get(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return f.posted.contains(QStringLiteral("tap")); }, kPageTimeoutMs));
    ASSERT_EQ(f.sent.size(), 1U);
    const std::string& line = f.sent.front();
    EXPECT_TRUE(line == "g bounce" || line == "g wink" || line == "g wiggle" || line == "g nod")
        << line;

    // While the device does not answer, a tap stays on screen.
    f.answering = false;
    // Cleared, or the first click's "tap" would end the wait at once. `sent` is kept, so its size
    // staying 1 shows that the second tap sent nothing.
    f.posted.clear();
    QTest::mouseClick(f.window.get(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return f.posted.contains(QStringLiteral("tap")); }, kPageTimeoutMs));
    EXPECT_EQ(f.sent.size(), 1U);
}

// The twin is a picture that can be clicked, never a place the keyboard gets stuck: after a
// click on it, Tab goes on to the controls around it and never into the web view.
TEST(TwinPage, TheKeyboardPassesTheTwinBy) {
    PageFixture f;
    ASSERT_TRUE(f.showAndDraw());
    f.window->requestActivate();
    QQuickItem* view = f.page()->view();
    ASSERT_NE(view, nullptr);
    // The web view may hand the focus to an item inside it, so descendants count too; no focused
    // item at all counts as outside.
    const auto inView = [&](QQuickItem* item) {
        return item != nullptr && (item == view || view->isAncestorOf(item));
    };
    const QPoint centre(f.window->width() / 2, f.window->height() / 2);
    QTest::mouseClick(f.window.get(), Qt::LeftButton, {}, centre);
    QTest::qWait(200);
    QStringList reached;
    // With one tab stop on either side of the twin, four presses go round twice. The order is not
    // checked, only that both stops are reached.
    for (int presses = 0; presses < 4; ++presses) {
        QTest::keyClick(f.window.get(), Qt::Key_Tab);
        QTest::qWait(100);
        QQuickItem* focused = f.window->activeFocusItem();
        EXPECT_FALSE(inView(focused)) << "Tab " << presses + 1 << " stayed in the web view";
        reached << (focused != nullptr ? focused->objectName() : QStringLiteral("-"));
    }
    EXPECT_TRUE(reached.contains(QStringLiteral("before")) &&
                reached.contains(QStringLiteral("after")))
        << reached.join(QLatin1Char(' ')).toStdString();
}

TEST(TwinPage, AStoppedRendererLeavesThePlaceholderAndOneLogLine) {
    PageFixture f;
    ASSERT_TRUE(f.showAndDraw());
    // A Chromium debug address that ends the renderer process on purpose.
    f.page()->load("chrome://crash");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.log.empty(); }, kPageTimeoutMs));
    EXPECT_FALSE(f.twin->live());
    ASSERT_EQ(f.log.size(), 1U);
    // rfind from position 0 can match only at the start, so this is a starts-with check that
    // leaves the rest of the line free.
    EXPECT_EQ(f.log.front().rfind("3D NUVRO cannot show", 0), 0U) << f.log.front();
}

class WebApplication final : public ::testing::Environment {
public:
    // The last argument of setenv decides who wins: 1 forces the X platform whatever the
    // environment says, 0 keeps a value that is already set. The variables have to be in place
    // before the QApplication is made, as it picks its platform then.
    void SetUp() override {
        // QApplication goes on using argc and argv after its constructor, so they are static and
        // outlive it, and the program name is a writable array.
        static int argc = 1;
        static char program[] = "nuvro_twin_page_tests";
        static char* argv[] = {program, nullptr};
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // WebGL on the software renderer (llvmpipe) needs the blocklist lifted.
        ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--ignore-gpu-blocklist", 0);
        if (::geteuid() == 0) {
            // Chromium's sandbox refuses to run as root.
            ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
        }
        // Qt WebEngine has to be set up before the application object exists, so this cannot move
        // below the next line.
        prepareTwinWebEngine();
        app_ = std::make_unique<QApplication>(argc, argv);
        registerQmlTypes();
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

// Registered while statics are initialised, before main runs the tests. GoogleTest owns the
// environment and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const gWebApplication =
    ::testing::AddGlobalTestEnvironment(new WebApplication);

}  // namespace
}  // namespace nuvro::ui
