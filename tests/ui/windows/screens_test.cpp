// Every screen in a fixed situation, compared pixel for pixel with the picture kept beside the
// tests, so a change to how the views are fed shows up the moment it moves anything a user sees.
// NUVRO_WRITE_SCREENS=1 writes the pictures anew (after a change that is meant to show).
#include "quick_render.h"
#include "view_fixture.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace nuvro::ui::testing {
namespace {

// Where the kept pictures live.
QString screensDir() {
    return qs(NUVRO_SCREENS_DIR);
}

// Pixels that differ by more than this in a channel count as changed; smaller differences are
// anti-aliasing noise.
constexpr int kChannelNoise = 40;
// Share of changed pixels a screen may have and still read the same (edges of text and curves).
constexpr double kChangedShare = 0.002;

struct Difference {
    bool sameSize = false;
    double changedShare = 1;
};

Difference compare(const QImage& seen, const QImage& kept) {
    const QImage a = seen.convertToFormat(QImage::Format_ARGB32);
    const QImage b = kept.convertToFormat(QImage::Format_ARGB32);
    if (a.size() != b.size()) {
        return {};
    }
    qint64 changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d = std::max(
                {std::abs(qRed(ra[x]) - qRed(rb[x])), std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                 std::abs(qBlue(ra[x]) - qBlue(rb[x])), std::abs(qAlpha(ra[x]) - qAlpha(rb[x]))});
            changed += d > kChannelNoise ? 1 : 0;
        }
    }
    return {true, static_cast<double>(changed) / (static_cast<double>(a.width()) * a.height())};
}

// Renders the loaded view as `name` and compares it with the kept picture (or keeps it).
void expectUnchanged(QuickRender& view, const char* name) {
    const QImage seen = view.render(qs(name));
    ASSERT_FALSE(seen.isNull()) << "no frame came";
    const QString kept = QDir(screensDir()).filePath(qs(name) + qs(".png"));
    const char* write = std::getenv("NUVRO_WRITE_SCREENS");
    if (write != nullptr && std::string(write) == "1") {
        ASSERT_TRUE(seen.save(kept)) << kept.toStdString();
        return;
    }
    const QImage before(kept);
    ASSERT_FALSE(before.isNull()) << "no kept picture at " << kept.toStdString();
    const Difference d = compare(seen, before);
    EXPECT_TRUE(d.sameSize) << name << ": " << seen.width() << "x" << seen.height() << " against "
                            << before.width() << "x" << before.height();
    EXPECT_LE(d.changedShare, kChangedShare)
        << name << " changed; see " << name << ".png in the render folder";
}

// A situation with figures from both providers and the device plugged in and charging.
struct Screens {
    ViewFixture f;
    QuickRender view;

    Screens() {
        f.publishUsage(42, 17, 63, 81);
        f.plugDevice("face", "happy", 76, true);
    }
    bool load(const char* url) {
        f.bind(view);
        const bool loaded = view.load(QUrl(qs(url)));
        EXPECT_TRUE(loaded) << view.errors().toStdString();
        return loaded;
    }
};

TEST(Screens, ThePopoverLooksAsBefore) {
    Screens s;
    ASSERT_TRUE(s.load("qrc:/nuvro/menubar/qml/PopoverView.qml"));
    expectUnchanged(s.view, "screen_popover");
}

TEST(Screens, ThePopoverOnFirstStartLooksAsBefore) {
    ViewFixture f;
    QuickRender view;
    f.bind(view);
    ASSERT_TRUE(view.load(QUrl(qs("qrc:/nuvro/menubar/qml/PopoverView.qml"))));
    expectUnchanged(view, "screen_popover_first_start");
}

TEST(Screens, EverySettingsPageLooksAsBefore) {
    for (const char* tab : {"general", "nuvro", "accounts", "history", "about"}) {
        SCOPED_TRACE(tab);
        Screens s;
        s.f.router().setTabText(qs(tab));
        ASSERT_TRUE(s.load("qrc:/nuvro/windows/qml/SettingsView.qml"));
        expectUnchanged(s.view, (std::string("screen_settings_") + tab).c_str());
    }
}

TEST(Screens, TheWelcomeLooksAsBefore) {
    Screens s;
    ASSERT_TRUE(s.load("qrc:/nuvro/windows/qml/WelcomeView.qml"));
    expectUnchanged(s.view, "screen_welcome");
}

}  // namespace
}  // namespace nuvro::ui::testing
