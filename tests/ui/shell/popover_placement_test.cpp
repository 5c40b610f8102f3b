// Where the popover opens: under the tray icon, past the bar that was clicked, inside the screen,
// or at the panel's corner.
#include "ui/menubar/popover_placement.h"

#include <gtest/gtest.h>

#include <string>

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
        const QRectF frame =
            popoverFrame({.icon = c.anchor, .click = {0, 0}}, kSize, c.available, kScreen);
        EXPECT_EQ(frame.topLeft(), c.topLeft) << c.name;
        EXPECT_EQ(frame.size(), kSize) << c.name;
    }
}

// Hosts that give no icon rectangle give the click's position (or only the pointer is known).
TEST(PopoverPlacement, FromTheClickPastTheBarItIsIn) {
    const QRectF leftPanel(40, 0, 1880, 1080);
    struct Case {
        const char* name;
        QRectF available;
        QPointF click;
        QPointF topLeft;
    } cases[] = {
        // A panel the work area leaves out: just past it, centred on the click.
        {"in a top panel", kTopPanel, {1700, 10}, {1700 - 192, 28 + 6}},
        {"in a top panel, at the right edge", kTopPanel, {1910, 14}, {1920 - 384 - 8, 34}},
        {"in a bottom panel", kBottomPanel, {1000, 1060}, {1000 - 192, 1040 - 6 - 600}},
        {"in a left panel", leftPanel, {20, 500}, {40 + 6, 500 - 300}},
        // A bar nothing reserves (a Wayland bar seen from X11): it reaches as far past the
        // click as the click is from the edge, and at least 24 past it.
        {"mid-height in a 30 px bar", kScreen, {1850, 15}, {1920 - 384 - 8, 15 + 24 + 6}},
        {"low in a 30 px bar", kScreen, {1850, 22}, {1920 - 384 - 8, 22 + 24 + 6}},
        {"high in a 30 px bar", kScreen, {1850, 6}, {1920 - 384 - 8, 6 + 24 + 6}},
        {"mid-height in a 60 px bar", kScreen, {900, 30}, {900 - 192, 60 + 6}},
        {"in a bar at the bottom", kScreen, {900, 1065}, {900 - 192, 1080 - 15 - 24 - 6 - 600}},
        {"in a bar at the right", kScreen, {1905, 500}, {1920 - 15 - 24 - 6 - 384, 200}},
        // Far from every edge: not a click in a bar, so the corner on the click's side.
        {"far from the edges, right", kTopPanel, {1700, 500}, {1920 - 384 - 8, 36}},
        {"far from the edges, left", kTopPanel, {100, 500}, {8, 36}},
        {"far from the edges, bottom panel",
         kBottomPanel,
         {1700, 500},
         {1920 - 384 - 8, 1040 - 600 - 8}},
        {"far from the edges, no panel", kScreen, {1700, 500}, {1920 - 384 - 8, 8}},
    };
    for (const auto& c : cases) {
        const QRectF frame =
            popoverFrame({.icon = std::nullopt, .click = c.click}, kSize, c.available, kScreen);
        EXPECT_EQ(frame.topLeft(), c.topLeft) << c.name;
        EXPECT_EQ(frame.size(), kSize) << c.name;
    }
    // An empty rectangle (what such hosts report) counts as no icon.
    EXPECT_EQ(
        popoverFrame({.icon = QRectF(), .click = {100, 500}}, kSize, kTopPanel, kScreen).topLeft(),
        QPointF(8, 36));
}

// A click anywhere in a bar up to 30 points thick that nothing reserves leaves the bar uncovered,
// and the popover on the screen and across the click.
TEST(PopoverPlacement, NeverOverAThinBarItCameFrom) {
    const QRectF screen(1280, 0, 1280, 800);  // the second of two screens
    for (double bar : {20.0, 24.0, 30.0}) {
        for (double y = 0.5; y < bar; y += 0.5) {
            for (double x : {1300.0, 1900.0, 2540.0}) {
                const QRectF frame =
                    popoverFrame({.icon = std::nullopt, .click = {x, y}}, kSize, screen, screen);
                const std::string at = std::to_string(x) + "," + std::to_string(y);
                EXPECT_GE(frame.top(), bar) << at;
                EXPECT_GE(frame.left(), screen.left()) << at;
                EXPECT_LE(frame.left() + frame.width(), screen.left() + screen.width()) << at;
                EXPECT_LE(frame.left(), x) << at;
                EXPECT_GE(frame.left() + frame.width(), x) << at;
            }
        }
    }
}

// How tall a popover can be where it goes: what is left between the bar or the icon and the far
// edge of the work area, 8 points clear of it.
TEST(PopoverPlacement, TheRoomLeftBesideTheBar) {
    const struct Case {
        const char* name;
        TrayPlace place;
        QRectF available;
        double room;
    } cases[] = {
        {"under an icon in a top panel",
         {.icon = QRectF(900, 2, 24, 24), .click = {}},
         kTopPanel,
         1080 - 32 - 8},
        {"over an icon in a bottom panel",
         {.icon = QRectF(900, 1046, 24, 24), .click = {}},
         kBottomPanel,
         1046 - 6 - 8},
        {"below a click in a bar nothing reserves",
         {.icon = std::nullopt, .click = {1850, 15}},
         kScreen,
         1080 - 45 - 8},
        {"above a click in a bottom panel",
         {.icon = std::nullopt, .click = {1000, 1060}},
         kBottomPanel,
         1040 - 6 - 8},
        {"no bar to keep clear of",
         {.icon = std::nullopt, .click = {900, 500}},
         kScreen,
         1080 - 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(popoverRoom(c.place, c.available, kScreen), c.room) << c.name;
        // A popover of that height is placed without leaving the work area.
        const QRectF frame = popoverFrame(c.place, {384, c.room}, c.available, kScreen);
        EXPECT_LE(frame.top() + frame.height(), c.available.top() + c.available.height()) << c.name;
        EXPECT_GE(frame.top(), c.available.top()) << c.name;
    }
}

}  // namespace
}  // namespace nuvro::ui
