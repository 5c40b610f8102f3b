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

void AppModel::watchForNotices(bool claudeLive, bool showClaude, bool showOpenAI) {
    const double now = hooks_.now ? hooks_.now() : 0;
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
            for (const Notice& notice :
                 noticesFor(provider, window, figure, *watch, noticeSwitches_, now)) {
                log("Notice: " + notice.text);
                if (hooks_.notify) {
                    hooks_.notify(notice);
                }
            }
        }
    }
}

}  // namespace nuvro::app
