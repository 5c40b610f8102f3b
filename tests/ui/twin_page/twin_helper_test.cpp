// The twin drawn by its helper program (nuvro-link-twin, beside the tests): the view paints the
// helper's frames, a click on it reaches the page, and the helper with every web-engine process
// it started is gone soon after the last twin hides; a later show starts it again.
#include "ui/twin/twin_helper.h"

#include "platform/program_path.h"
#include "ui/twin/twin_hub.h"
#include "ui/twin/twin_view.h"
#include "ui/ui_testing.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace nuvro::ui {
namespace {

constexpr int kPageTimeoutMs = 60'000;

// Web-engine processes in process group `group` (the helper's own: what it leaves behind keeps
// it even once re-parented).
int webEngineProcessesIn(qint64 group) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        long parent = 0;
        long pgrp = 0;
        rest >> state >> parent >> pgrp;
        std::ifstream cmdline(entry.path() / "cmdline");
        const std::string command((std::istreambuf_iterator<char>(cmdline)), {});
        count += pgrp == group && command.find("QtWebEngineProcess") != std::string::npos;
    }
    return count;
}

// Pixels of `image` that are drawn (not see-through).
int drawnPixels(const QImage& image) {
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            drawn += qAlpha(image.pixel(x, y)) > 200;
        }
    }
    return drawn;
}

TEST(TwinHelper, DrawsInItsHelperTakesClicksAndEndsWithItsWebEngineOnceTheTwinHides) {
    const auto program = platform::programBeside(platform::kTwinProgram);
    ASSERT_TRUE(program) << "nuvro-link-twin is not beside the tests";
    std::vector<std::string> sent;
    std::vector<std::string> log;
    TwinHub hub{nullptr,
                {.send = [&](std::string line) { sent.push_back(std::move(line)); },
                 .answering = [] { return true; },
                 .log = [&](const std::string& line) { log.push_back(line); }}};
    TwinHelper helper(hub, *program, [&](const std::string& line) { log.push_back(line); });
    helper.setLingerMs(300);
    hub.setMaker([&](QObject& host) -> std::shared_ptr<TwinPage> {
        return helper.open(*qobject_cast<QQuickItem*>(&host));
    });
    QQmlEngine engine;
    hub.attach(engine);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import QtQuick.Window
        import Nuvro.Twin 1.0
        Window {
            width: 380; height: 172
            color: "#141417"
            TwinView { objectName: "twin"; anchors.fill: parent; releaseDelay: 60000 }
        })",
                      QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    auto* twin = window->findChild<TwinView*>(QStringLiteral("twin"));

    window->show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return twin->live() && twin->page() && drawnPixels(twin->page()->frame()) > 500; },
        kPageTimeoutMs))
        << (log.empty() ? "no frame" : log.front());
    EXPECT_TRUE(helper.running());
    const qint64 group = helper.processId();
    EXPECT_GT(webEngineProcessesIn(group), 0) << "the web engine runs elsewhere";
    EXPECT_EQ(twin->page()->frame().size(), QSize(380, 172) * window->devicePixelRatio());
    // The view paints what the helper drew: the window shows the device, not its background.
    const QImage shown = window->grabWindow();
    shown.save(testing::renderDir() + QStringLiteral("/twin-helper-frame.png"));
    EXPECT_NE(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor("#141417"));

    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(190, 86));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent.empty(); }, kPageTimeoutMs))
        << "the click never reached the page";
    EXPECT_EQ(sent.front().rfind("g ", 0), 0U) << sent.front();

    window->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !helper.running(); }, 15'000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return webEngineProcessesIn(group) == 0; }, 15'000))
        << webEngineProcessesIn(group) << " web-engine processes left";
    EXPECT_FALSE(twin->live());

    // The view still holds its page: showing again starts the helper anew.
    window->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return twin->live(); }, kPageTimeoutMs));
    EXPECT_TRUE(helper.running());
    EXPECT_TRUE(log.empty()) << log.front();
}

}  // namespace
}  // namespace nuvro::ui
