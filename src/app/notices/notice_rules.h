#pragma once

#include "model/usage.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace nuvro::app {

/// What a desktop notification tells.
enum class NoticeKind {
    warn75,  ///< the window crossed 75 %
    warn90,  ///< the window crossed 90 %
    limit,   ///< the window reached 100 %
    reset,   ///< a window that had reached 90 % or more reset
    pace,    ///< at the current pace the window reaches its limit before it resets
};

/// Which window of a provider: the 5-hour session, the long one, or a model's own weekly limit.
enum class NoticeWindow { five, week, scoped };

/// The user's switches, one per kind ("Warn at 75 %", "Warn at 90 %", "Tell me at the limit",
/// "Tell me when it resets").
struct NoticeSwitches {
    bool warn75 = false;
    bool warn90 = true;
    bool limit = true;
    bool reset = true;
    bool pace = false;

    bool allows(NoticeKind kind) const;
    bool operator==(const NoticeSwitches&) const = default;
};

/// What the rules remember of one window between two figures. Starts empty.
struct WindowWatch {
    bool seen = false;               ///< a figure has been taken in
    std::array<bool, 3> crossed{};   ///< 75, 90 and 100 crossed and not re-armed since
    std::optional<double> reset;     ///< the reset time last seen, seconds since 1970
    double peak = 0;                 ///< the highest figure since the window last reset
    std::optional<double> paceTold;  ///< the reset of the window a pace warning was told for

    bool operator==(const WindowWatch&) const = default;
};

/// One notification to show.
struct Notice {
    model::Provider provider;
    NoticeWindow window;
    NoticeKind kind;
    double pct;                   ///< the figure that caused it
    std::optional<double> reset;  ///< the window's reset time, seconds since 1970
    std::string text;             ///< "Claude · 5-hour session at 90 % · resets 14:05"
    std::string model;            ///< the model a `scoped` limit is for ("Sonnet"), else empty

    bool operator==(const Notice&) const = default;
};

/// One window's new figure as a source gave it.
struct WindowFigure {
    std::optional<double> pct;
    std::optional<double> reset;  ///< seconds since 1970
    bool fallback = false;        ///< from a fallback (history, session logs), not a live request
    std::string what;             ///< the window in words (`noticeWords`); empty: by its slot
    std::string model;            ///< the model of a `scoped` limit
};

/// A window in the words of a notification: "5-hour session", "weekly limit", "monthly limit",
/// "Sonnet weekly limit" for a model's limit, else its length ("3-day window").
std::string noticeWords(NoticeWindow window, double length, std::string_view model = {});

/// Folds one window's new figure into `watch` and answers what to tell the user, at wall-clock
/// `now`:
/// - The first figure only sets the watch: starting the app is not a crossing.
/// - A threshold fires once when the figure reaches it; only the highest one crossed at once is
///   told. It re-arms when the figure falls 5 points below it, or when the window resets.
/// - A reset (the reset time seen before has passed and a later one arrived, or the figure fell
///   from 90 % or more to under 5 %) is told when the window had reached 90 % or more.
/// - A fallback figure whose window has already reset (its reset time is not after `now`) is
///   stale: it changes nothing and tells nothing. A figure without a percentage changes nothing.
/// - A kind switched off is remembered as told, so switching it on later does not replay it.
/// Pure.
std::vector<Notice> noticesFor(model::Provider provider, NoticeWindow window,
                               const WindowFigure& figure, WindowWatch& watch,
                               const NoticeSwitches& switches, double now);

/// A pace warning for the window `watch` follows, once per window: told when `limitAt` (from
/// `paceOf`) comes before the window's `reset`, again only once the window has reset. Pure.
std::optional<Notice> paceNotice(model::Provider provider, NoticeWindow window,
                                 const WindowFigure& figure, std::optional<double> limitAt,
                                 WindowWatch& watch, const NoticeSwitches& switches, double now);

/// What a notice is about, "claude.five", "openai.week" or "claude.scoped.Sonnet": a newer
/// notice of the same window takes the place of the older one.
std::string noticeTopic(const Notice& notice);

/// The notification's text: "Claude · 5-hour session at 90 % · resets 14:05", "OpenAI · weekly
/// limit reached · resets Thu 9:00", "Claude · 5-hour session has reset".
/// `what` names the window when given (`noticeWords`), else its slot does.
std::string noticeText(model::Provider provider, NoticeWindow window, NoticeKind kind, double pct,
                       std::optional<double> reset, double now, std::string_view what = {});

}  // namespace nuvro::app
