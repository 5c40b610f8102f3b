// The model's part in near-limit notifications: the General page's switches and the rules'
// memory.
#include "app/model/app_model.h"
#include "app/rules/figures.h"
#include "sources/openai/session_logs.h"
#include "support/settings_store.h"

#include <algorithm>

namespace nuvro::app {

bool isGeneralSwitch(std::string_view key) {
    return std::any_of(kGeneralSwitches.begin(), kGeneralSwitches.end(),
                       [&](const GeneralSwitch& row) { return row.key == key; });
}

void AppModel::readNoticeSwitches() {
    const NoticeSwitches defaults;
    for (const auto& row : kGeneralSwitches) {
        noticeSwitches_.*row.member = settings_.boolean(row.key).value_or(defaults.*row.member);
    }
}

bool AppModel::switchOn(std::string_view key) const {
    for (const auto& row : kGeneralSwitches) {
        if (row.key == key) {
            return noticeSwitches_.*row.member;
        }
    }
    return false;
}

void AppModel::setSwitch(std::string_view key, bool on) {
    for (const auto& row : kGeneralSwitches) {
        if (row.key == key) {
            changeSetting(noticeSwitches_.*row.member, on, &AppModel::noticeSwitchesChanged,
                          row.key, on);
            return;
        }
    }
}

void AppModel::keepPaceReadings(double now) {
    for (const model::Provider provider : model::kProviders) {
        const bool claude = provider == model::Provider::claude;
        const auto& usage = claude ? claude_ : openai_;
        auto& lists = paceReadings_[claude ? 0 : 1];
        for (std::size_t i = 0; i < lists.size(); ++i) {
            auto& list = lists[i];
            // An outage keeps what was read; only age takes readings away.
            std::erase_if(list, [&](const PaceReading& r) { return r.at < now - kPaceSpan; });
            if (!usage) {
                continue;
            }
            const model::UsageWindow& w = i == 0 ? usage->five : usage->week;
            // Only what was read live counts: a fallback's figure is another program's guess.
            if (w.pct && !model::isFallback(w.origin) && w.observed > 0 &&
                (list.empty() || w.observed > list.back().at)) {
                list.push_back({w.observed, *w.pct});
            }
        }
    }
}

std::optional<Pace> AppModel::pace(model::Provider provider, bool week, double now) const {
    const bool claude = provider == model::Provider::claude;
    const auto& usage = claude ? claude_ : openai_;
    if (!usage) {
        return std::nullopt;
    }
    const model::UsageWindow w = model::windowAt(week ? usage->week : usage->five, now);
    return paceOf(w, windowLength(week ? WindowSlot::week : WindowSlot::five, w),
                  paceReadings_[claude ? 0 : 1][week ? 1 : 0], now);
}

void AppModel::watchForNotices(bool claudeLive, bool showClaude, bool showOpenAI) {
    const double now = hooks_.now ? hooks_.now() : 0;
    keepPaceReadings(now);
    for (const model::Provider provider : model::kProviders) {
        const bool claude = provider == model::Provider::claude;
        auto& watches = noticeWatches_[claude ? 0 : 1];
        // A provider switched off starts over when it comes back: what it did meanwhile is not
        // news, and a crossing told before must not be held against its new figures.
        if (!(claude ? showClaude : showOpenAI)) {
            watches = {};
            continue;
        }
        // No figures this time (an outage) is neither a fall nor a reset: the watch waits.
        const auto& usage = claude ? claude_ : openai_;
        if (!usage) {
            continue;
        }
        // Claude's figures without a live answer come from the desktop app's history; OpenAI's
        // from Codex's session logs.
        const bool fallback = claude ? !claudeLive : usage->source == sources::kSessionLogSource;
        for (const ShownWindow& shown : shownWindows(*usage, now)) {
            const bool fromFallback = fallback || isStale(shown.window, now);
            // A fallback's figure of a window that is over says nothing of the new one.
            if (!shown.active || (fromFallback && shown.window.resetPassed)) {
                continue;
            }
            NoticeWindow window = NoticeWindow::scoped;
            WindowWatch* watch = &watches.scoped[shown.name];
            if (shown.slot == WindowSlot::five) {
                window = NoticeWindow::five;
                watch = &watches.windows[0];
            } else if (shown.slot == WindowSlot::week) {
                window = NoticeWindow::week;
                watch = &watches.windows[1];
            }
            const WindowFigure figure{
                shown.window.pct, shown.window.reset, fromFallback,
                noticeWords(window, windowLength(shown.slot, shown.window), shown.name),
                window == NoticeWindow::scoped ? shown.name : std::string()};
            auto notices = noticesFor(provider, window, figure, *watch, noticeSwitches_, now);
            if (window != NoticeWindow::scoped) {
                const auto windowPace = pace(provider, window == NoticeWindow::week, now);
                if (auto warning = paceNotice(provider, window, figure,
                                              windowPace ? windowPace->limitAt : std::nullopt,
                                              *watch, noticeSwitches_, now)) {
                    notices.push_back(std::move(*warning));
                }
            }
            for (const Notice& notice : notices) {
                log("Notice: " + notice.text);
                if (hooks_.notify) {
                    hooks_.notify(notice);
                }
            }
        }
    }
}

}  // namespace nuvro::app
