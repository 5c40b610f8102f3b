// The model's part in near-limit notifications: the four switches and the rules' memory.
#include "app/app_model.h"
#include "sources/openai/session_logs.h"
#include "support/settings_store.h"

namespace nuvro::app {

void AppModel::readNoticeSwitches() {
    const NoticeSwitches defaults;
    auto read = [this](std::string_view key, bool fallback) {
        return settings_.boolean(key).value_or(fallback);
    };
    noticeSwitches_.warn75 = read(support::kNotifyAt75Key, defaults.warn75);
    noticeSwitches_.warn90 = read(support::kNotifyAt90Key, defaults.warn90);
    noticeSwitches_.limit = read(support::kNotifyAtLimitKey, defaults.limit);
    noticeSwitches_.reset = read(support::kNotifyOnResetKey, defaults.reset);
}

void AppModel::setNotifyAt75(bool on) {
    changeSetting(noticeSwitches_.warn75, on, &AppModel::noticeSwitchesChanged,
                  support::kNotifyAt75Key, on);
}

void AppModel::setNotifyAt90(bool on) {
    changeSetting(noticeSwitches_.warn90, on, &AppModel::noticeSwitchesChanged,
                  support::kNotifyAt90Key, on);
}

void AppModel::setNotifyAtLimit(bool on) {
    changeSetting(noticeSwitches_.limit, on, &AppModel::noticeSwitchesChanged,
                  support::kNotifyAtLimitKey, on);
}

void AppModel::setNotifyOnReset(bool on) {
    changeSetting(noticeSwitches_.reset, on, &AppModel::noticeSwitchesChanged,
                  support::kNotifyOnResetKey, on);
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
        const std::array<std::pair<NoticeWindow, const model::UsageWindow*>, 2> windows{
            {{NoticeWindow::five, &usage->five}, {NoticeWindow::week, &usage->week}}};
        for (std::size_t i = 0; i < windows.size(); ++i) {
            const auto& [window, figures] = windows[i];
            const WindowFigure figure{figures->pct, figures->reset, fallback};
            for (const Notice& notice :
                 noticesFor(provider, window, figure, watches[i], noticeSwitches_, now)) {
                log("Notice: " + notice.text);
                if (hooks_.notify) {
                    hooks_.notify(notice);
                }
            }
        }
    }
}

}  // namespace nuvro::app
