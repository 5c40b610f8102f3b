// Text from outside the app (the device's firmware, plan names from the providers, release notes
// from the update feed) in every view that shows it: plain text, never markup that could fetch a
// picture or restyle the window.
#include "quick_render.h"
#include "testing/loopback_server.h"
#include "view_fixture.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nuvro::ui::testing {
namespace {

// Qt's Text.PlainText.
constexpr int kPlainText = Qt::PlainText;

// The visible Text items of `window` that show `needle` literally, and every Text item (shown or
// not) that would read its text as anything but plain text, by object name.
struct TextScan {
    int literal = 0;
    QStringList interpreted;
};

TextScan scan(QQuickWindow* window, const QString& needle) {
    TextScan out;
    const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (item->inherits("QQuickText")) {
            if (item->property("textFormat").toInt() != kPlainText) {
                const QString name = item->objectName();
                out.interpreted.append(name.isEmpty() ? item->property("text").toString() : name);
            } else if (item->isVisible() && item->property("text").toString().contains(needle)) {
                ++out.literal;
            }
        }
        for (QQuickItem* child : item->childItems()) {
            visit(child);
        }
    };
    visit(window->contentItem());
    return out;
}

TEST(OutsideText, EveryViewShowsItAsPlainTextAndFetchesNothing) {
    nuvro::testing::LoopbackServer tracker;  // any request to it is a failure
    const std::string hostile = "<img src=\"" + tracker.baseURL() +
                                "/track/fw.png\"><font color=\"red\" size=\"7\">FW</font>";
    const QString literal = qs("<img ");

    ViewFixture f([](app::AppModelHooks& hooks) {
        hooks.makerHost = [] { return std::string("https://nuvro.example"); };
    });
    f.plugDevice();
    f.model().updateDevice(link::DeviceEdit::hello(hostile, true, ViewFixture::kNow - 5));
    // A model limit by that name, the one that binds: the History page names it.
    auto claude = ViewFixture::usage(42, 17, hostile);
    claude.scoped.push_back({hostile, 95, static_cast<std::int64_t>(ViewFixture::kNow) + 86400});
    f.publish(claude, ViewFixture::usage(12, 3, hostile));
    f.app().setHistoryReader([](double) {
        return std::vector<app::HistoryPoint>{
            {model::Provider::claude, "five", ViewFixture::kNow - 60, 42, std::nullopt, "live"}};
    });
    f.model().setUpdate(app::Release{"2.3.0", "https://nuvro.example/download/2.3.0", hostile});

    const struct {
        const char* name;
        const char* file;  // a view of its own, or
        const char* page;  // a settings page in a host
    } views[] = {
        {"popover", "qrc:/nuvro/menubar/qml/PopoverView.qml", nullptr},
        {"welcome", "qrc:/nuvro/windows/qml/WelcomeView.qml", nullptr},
        {"settings", "qrc:/nuvro/windows/qml/SettingsView.qml", nullptr},
        {"device_page", nullptr, "NuvroPage"},
        {"accounts_page", nullptr, "AccountsPage"},
        {"about_page", nullptr, "AboutPage"},
        {"general_page", nullptr, "GeneralPage"},
        {"history_page", nullptr, "HistoryPage"},
    };
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        QuickRender view;
        f.bind(view);
        const bool loaded = v.file != nullptr
                                ? view.load(QUrl(qs(v.file)))
                                : view.loadText(settingsPageHost(v.page),
                                                QUrl(qs("qrc:/nuvro/windows/qml/PageHost.qml")));
        ASSERT_TRUE(loaded) << view.errors().toStdString();
        ASSERT_TRUE(runUntil([&] { return !f.app().history()->loading(); }));
        view.expectRender(qs("outside_text_") + qs(v.name));

        // A picture in rich text is fetched as soon as the text is laid out; give it the time.
        EXPECT_FALSE(runUntil([&] { return !tracker.requests().empty(); }, 0.5))
            << tracker.requests().front().path;
        const TextScan found = scan(view.window(), literal);
        EXPECT_TRUE(found.interpreted.isEmpty())
            << "texts read as markup: " << found.interpreted.join(qs(", ")).toStdString();
        // Views that show none of these texts (the General page) have nothing to find.
        if (std::string(v.name) != "general_page" && std::string(v.name) != "settings") {
            EXPECT_GT(found.literal, 0) << "the hostile text is not shown as it is";
        }
    }
    EXPECT_TRUE(tracker.requests().empty());
}

}  // namespace
}  // namespace nuvro::ui::testing
