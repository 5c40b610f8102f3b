// The app's side of the twin's helper against stand-in helpers (scripts): what the helper says
// is bounded, and a helper that misbehaves is ended with its whole process group.
#include "ui/twin/twin_helper.h"

#include "testing/temp_dir.h"
#include "ui/twin/twin_hub.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

namespace nuvro::ui {
namespace {

struct HelperFixture {
    testing::TempDir dir;
    std::vector<std::string> log;
    TwinHub hub{nullptr, {}};
    QQuickItem host;

    std::unique_ptr<TwinHelper> start(std::string_view script) {
        testing::writeScript(dir / "helper", script);
        auto helper = std::make_unique<TwinHelper>(
            hub, dir / "helper", [this](const std::string& line) { log.push_back(line); });
        host.setSize({200, 160});
        return helper;
    }
};

// A line of 2 MiB with no end: the app stops reading at its bound and ends the helper, and the
// child the helper started goes with it.
TEST(TwinHelper, AHelperThatSendsAnEndlessLineIsEndedWithItsGroup) {
    HelperFixture f;
    auto helper = f.start(
        "sleep 600 &\n"
        "echo $! > \"$(dirname \"$0\")/child\"\n"
        "head -c 2097152 /dev/zero | tr '\\0' 'a'\n"
        "sleep 600\n");
    auto page = helper->open(f.host);
    page->load("nuvro://app/twin.html");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.log.empty(); }, 10'000));
    EXPECT_EQ(f.log.front(),
              std::string(kTwinCannotShow) + "its helper sent a line longer than 1048576 bytes");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !helper->running(); }, 10'000));
    const auto child = std::stoi(testing::readFile(f.dir / "child"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(child, 0) != 0; }, 10'000))
        << "the helper's child is still running";
}

// Lines that are not the helper's messages, or name no page of ours, change nothing; a frame
// outside the shared memory's bounds is not read.
TEST(TwinHelper, WhatIsNotAMessageForAPageIsIgnored) {
    HelperFixture f;
    auto helper = f.start(
        "echo 'not json'\n"
        "echo '[1,2,3]'\n"
        "echo '{\"id\":99,\"message\":\"{\\\"type\\\":\\\"drawn\\\"}\"}'\n"
        "echo '{\"id\":1,\"frame\":{\"w\":5000,\"h\":5000}}'\n"
        "echo '{\"id\":1,\"message\":\"{\\\"type\\\":\\\"drawn\\\"}\"}'\n"
        "sleep 600\n");
    auto page = helper->open(f.host);
    bool live = false;
    page->onLive = [&](bool on) { live = on; };
    int frames = 0;
    page->onFrame = [&] { ++frames; };
    page->load("nuvro://app/twin.html");
    ASSERT_TRUE(QTest::qWaitFor([&] { return live; }, 10'000)) << "the last line is the page's";
    EXPECT_EQ(frames, 0);
    EXPECT_TRUE(page->frame().isNull());
    EXPECT_TRUE(f.log.empty());
}

// A twin shown again while the helper is ending (its input closed, not yet gone) is opened in a
// new helper once the old one has gone, not written to the old one's closed input.
TEST(TwinHelper, ATwinShownWhileTheHelperEndsOpensInTheNextOne) {
    HelperFixture f;
    auto helper = f.start(
        "echo start >> \"$(dirname \"$0\")/starts\"\n"
        "cat > \"$(dirname \"$0\")/input.$$\"\n"
        "sleep 1\n");
    helper->setLingerMs(50);
    auto page = helper->open(f.host);
    page->load("nuvro://app/twin.html");
    const auto starts = [&] {
        const std::string text = testing::readFile(f.dir / "starts");
        return std::count(text.begin(), text.end(), '\n');
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return starts() == 1; }, 10'000));
    page->setShown(false);
    // The linger ends, the helper's input closes; the twin shows again within its last second.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& name : testing::namesIn(f.dir.path())) {
                if (name.rfind("input.", 0) == 0) {
                    return true;
                }
            }
            return false;
        },
        10'000));
    QTest::qWait(200);
    page->setShown(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return starts() == 2; }, 10'000)) << "never started again";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            int opens = 0;
            for (const auto& name : testing::namesIn(f.dir.path())) {
                if (name.rfind("input.", 0) == 0) {
                    opens +=
                        testing::readFile(f.dir / name).find(R"("op":"open")") != std::string::npos;
                }
            }
            return opens == 2;
        },
        10'000))
        << "the new helper was not asked to open the page";
    EXPECT_TRUE(f.log.empty()) << f.log.front();
}

}  // namespace
}  // namespace nuvro::ui
