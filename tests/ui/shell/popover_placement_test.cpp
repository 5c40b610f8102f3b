// Where the popover opens: under the tray icon, inside the screen, or at the panel's corner.
#include "ui/menubar/popover_placement.h"

#include <gtest/gtest.h>

namespace nuvro::ui {
namespace {

const QRectF kScreen(0, 0, 1920, 1080);
const QRectF kTopPanel(0, 28, 1920, 1052);
const QRectF kBottomPanel(0, 0, 1920, 1040);
const QSizeF kSize(384, 600);

TEST(PopoverPlacement, UnderTheIconCentredAndKeptInsideTheScreen) {
    struct Case {
        const char* name;
        QRectF anchor;
        QRectF available;
        QPointF topLeft;
    } cases[] = {
        {"centred under the icon", {900, 2, 24, 24}, kTopPanel, {720, 32}},
        {"pushed in from the right edge", {1890, 2, 24, 24}, kTopPanel, {1920 - 384 - 8, 32}},
        {"pushed in from the left edge", {10, 2, 24, 24}, kTopPanel, {8, 32}},
        {"above an icon in a bottom panel",
         {1800, 1046, 24, 24},
         kBottomPanel,
         {1920 - 384 - 8, 1046 - 6 - 600}},
        {"a screen too short: inside it, off the icon",
         {900, 2, 24, 24},
         {0, 28, 1920, 500},
         {720, 28}},
    };
    for (const auto& c : cases) {
        const QRectF frame = popoverFrame(c.anchor, kSize, c.available, kScreen, {0, 0});
        EXPECT_EQ(frame.topLeft(), c.topLeft) << c.name;
        EXPECT_EQ(frame.size(), kSize) << c.name;
    }
}

TEST(PopoverPlacement, WithoutAnIconAtThePanelCornerOnTheCursorsSide) {
    struct Case {
        const char* name;
        QRectF available;
        QPointF cursor;
        QPointF topLeft;
    } cases[] = {
        {"top panel, cursor right", kTopPanel, {1700, 10}, {1920 - 384 - 8, 36}},
        {"top panel, cursor left", kTopPanel, {100, 10}, {8, 36}},
        {"bottom panel, cursor right",
         kBottomPanel,
         {1700, 1070},
         {1920 - 384 - 8, 1040 - 600 - 8}},
        {"no panel at all: the top", kScreen, {1700, 500}, {1920 - 384 - 8, 8}},
    };
    for (const auto& c : cases) {
        const QRectF frame = popoverFrame(std::nullopt, kSize, c.available, kScreen, c.cursor);
        EXPECT_EQ(frame.topLeft(), c.topLeft) << c.name;
    }
    // An empty rectangle (what such hosts report) counts as no icon.
    EXPECT_EQ(popoverFrame(QRectF(), kSize, kTopPanel, kScreen, {100, 10}).topLeft(),
              QPointF(8, 36));
}

}  // namespace
}  // namespace nuvro::ui
