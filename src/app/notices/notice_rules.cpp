/*
 * Turns usage figures into desktop notices. The rules keep no state of their own: the caller owns
 * one WindowWatch per window and passes it in with each new figure. noticesFor compares the figure
 * with that watch, looks for a reset first and for crossed thresholds second, and updates the
 * watch as it goes. paceNotice shares the watch but uses only its paceTold field, so the two don't
 * disturb each other. Both build their wording through noticeText.
 */
#include "app/notices/notice_rules.h"

#include "app/rules/choices.h"
#include "app/rules/figures.h"
#include "app/rules/format.h"

#include <algorithm>
#include <cmath>

namespace nuvro::app {
namespace {

// Runs parallel to kCrossings and WindowWatch::crossed: index i means the same threshold in all
// three. Keep the values ascending, because noticesFor takes the last index crossed as the
// highest.
constexpr std::array<double, 3> kThresholds{kAmberFrom, kRedFrom, kLimitFrom};
constexpr std::array<NoticeKind, 3> kCrossings{NoticeKind::warn75, NoticeKind::warn90,
                                               NoticeKind::limit};
// A crossing re-arms once the figure is this far below it.
constexpr double kRearm = 5;
// A window that reached this much is worth a word when it resets.
constexpr double kResetWorthy = 90;
// A figure that falls from kResetWorthy or more to under this has reset, whatever the times say.
constexpr double kFreshWindow = 5;
// Reset times that differ by less than this are the same window (sources round differently).
constexpr double kSameReset = 60;

const char* providerName(model::Provider provider) {
    return provider == model::Provider::claude ? "Claude" : "OpenAI";
}

const char* slotWords(NoticeWindow window) {
    return window == NoticeWindow::five ? "5-hour session" : "weekly limit";
}

constexpr double kFiveHours = 5 * 3600;
constexpr double kWeekLong = 7 * 86400;

// Rounds for display only; the thresholds compare the raw figure. So 89.6 reads "90 %" without
// having reached a threshold of 90.
std::string wholePercent(double pct) {
    return std::isfinite(pct) ? std::to_string(std::lround(pct)) + " %" : "--";
}

// Needs figure.pct to be set, which noticesFor checks before calling. A later reset time counts
// only once the old one has passed: with 1000 remembered and now at 1010, a new time of 1040 is
// taken for rounding, while 1061 is a reset. The second test catches sources that give no usable
// times, such as a fall from 92 to 3.
bool windowReset(const WindowWatch& watch, const WindowFigure& figure, double now) {
    if (watch.reset && figure.reset && *watch.reset <= now &&
        *figure.reset > *watch.reset + kSameReset) {
        return true;
    }
    return watch.peak >= kResetWorthy && *figure.pct < kFreshWindow;
}

}  // namespace

bool NoticeSwitches::allows(NoticeKind kind) const {
    switch (kind) {
        case NoticeKind::warn75:
            return warn75;
        case NoticeKind::warn90:
            return warn90;
        case NoticeKind::limit:
            return limit;
        case NoticeKind::reset:
            return reset;
        case NoticeKind::pace:
            return pace;
    }
    // Reached only by a value outside the enum. With no default case, compilers can warn when a
    // new kind is not handled above.
    return false;
}

std::string noticeWords(NoticeWindow window, double length, std::string_view model) {
    if (window == NoticeWindow::scoped) {
        return std::string(model) + " weekly limit";
    }
    const std::string name = windowName(length);
    // Compares the worded names, not the seconds, so a length that windowName words like five
    // hours gets the same phrase.
    if (name == windowName(kFiveHours)) {
        return "5-hour session";
    }
    if (name == windowName(kWeekLong)) {
        return "weekly limit";
    }
    if (name == "This month") {
        return "monthly limit";
    }
    return name;
}

std::string noticeTopic(const Notice& notice) {
    const std::string provider(model::rawValue(notice.provider));
    switch (notice.window) {
        case NoticeWindow::five:
            return provider + ".five";
        case NoticeWindow::week:
            return provider + ".week";
        case NoticeWindow::scoped:
            break;
    }
    // The model name keeps the topics of two scoped limits of one provider apart, so one doesn't
    // replace the other.
    return provider + ".scoped." + notice.model;
}

std::string noticeText(model::Provider provider, NoticeWindow window, NoticeKind kind, double pct,
                       std::optional<double> reset, double now, std::string_view what) {
    std::string text = std::string(providerName(provider)) + " \u00b7 " +
                       (what.empty() ? std::string(slotWords(window)) : std::string(what));
    if (kind == NoticeKind::reset) {
        return text + " has reset";
    }
    if (kind == NoticeKind::pace) {
        // `reset` holds when the limit comes at this pace.
        return text + " at " + wholePercent(pct) + " \u00b7 at this pace the limit comes " +
               (reset ? "at " + clockText(*reset, now) : std::string("before the reset"));
    }
    text += " at " + wholePercent(pct);
    if (reset) {
        text += " \u00b7 resets " + clockText(*reset, now);
    }
    return text;
}

std::optional<Notice> paceNotice(model::Provider provider, NoticeWindow window,
                                 const WindowFigure& figure, std::optional<double> limitAt,
                                 WindowWatch& watch, const NoticeSwitches& switches, double now) {
    if (!limitAt || !figure.pct || !figure.reset || figure.fallback || !switches.pace) {
        return std::nullopt;
    }
    // Once per window: the same reset (give or take a source's rounding) was told already.
    if (watch.paceTold && std::fabs(*watch.paceTold - *figure.reset) < kSameReset) {
        return std::nullopt;
    }
    // Written only when a warning is really returned. While the pace switch is off nothing is
    // remembered, so switching it on can still bring a warning for the current window.
    watch.paceTold = figure.reset;
    return Notice{
        provider,
        window,
        NoticeKind::pace,
        *figure.pct,
        figure.reset,
        noticeText(provider, window, NoticeKind::pace, *figure.pct, limitAt, now, figure.what),
        figure.model};
}

std::vector<Notice> noticesFor(model::Provider provider, NoticeWindow window,
                               const WindowFigure& figure, WindowWatch& watch,
                               const NoticeSwitches& switches, double now) {
    std::vector<Notice> notices;
    if (!figure.pct || !std::isfinite(*figure.pct)) {
        return notices;
    }
    if (figure.fallback && figure.reset && *figure.reset <= now) {
        return notices;  // the window this figure belongs to is over
    }
    const double pct = *figure.pct;
    // The switch decides only whether a notice is added. The watch is updated outside this lambda,
    // whether or not the kind is switched on.
    auto tell = [&](NoticeKind kind) {
        if (switches.allows(kind)) {
            notices.push_back(
                Notice{provider, window, kind, pct, figure.reset,
                       noticeText(provider, window, kind, pct, figure.reset, now, figure.what),
                       figure.model});
        }
    };

    if (!watch.seen) {
        watch.seen = true;
        for (std::size_t i = 0; i < kThresholds.size(); ++i) {
            // A first figure of 95 marks the thresholds at or below it as crossed without a word,
            // so a later rise to 100 tells of the limit alone.
            watch.crossed[i] = pct >= kThresholds[i];
        }
        watch.reset = figure.reset;
        watch.peak = pct;
        return notices;
    }

    // Must come before the thresholds: clearing `crossed` here lets a new window that already
    // starts high report its crossing from this same figure.
    if (windowReset(watch, figure, now)) {
        if (watch.peak >= kResetWorthy) {
            tell(NoticeKind::reset);
        }
        watch.crossed = {};
        watch.peak = 0;
    }
    // A figure without a reset time leaves the last known one in place, so a later figure can
    // still be compared with it.
    if (figure.reset) {
        watch.reset = figure.reset;
    }

    std::optional<std::size_t> highest;
    for (std::size_t i = 0; i < kThresholds.size(); ++i) {
        // With thresholds of 75 and 90, a jump from 70 to 95 marks both but tells only the second.
        // The 90 mark then holds at 87 and clears at 85, so a figure hovering around 90 doesn't
        // repeat the notice.
        if (pct >= kThresholds[i] && !watch.crossed[i]) {
            watch.crossed[i] = true;
            highest = i;
        } else if (watch.crossed[i] && pct <= kThresholds[i] - kRearm) {
            watch.crossed[i] = false;
        }
    }
    if (highest) {
        tell(kCrossings[*highest]);
    }
    // After a reset the peak was set to 0 above, so it starts again from this figure.
    watch.peak = std::max(watch.peak, pct);
    return notices;
}

}  // namespace nuvro::app
