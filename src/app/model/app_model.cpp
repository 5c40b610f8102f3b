/*
 * Holds the app's observable state and keeps the settings store, the engine behind the hooks and
 * the 3D twin in step with it. User choices mostly pass through `changeSetting`, which updates the
 * field, emits, stores and then runs the follow-up. Engine publications arrive in `applyUsage`,
 * `updateDevice` and `clearDevice`, which compare them with the held values before most signals go
 * out. The menu figure and status line are derived: `refreshDerived` recomputes them when a signal
 * wired in `followDerived` fires and at the end of `applyUsage`.
 */
#include "app/model/app_model.h"

#include "app/rules/view_texts.h"
#include "model/json_writer.h"
#include "model/wire.h"
#include "support/settings_store.h"

#include <algorithm>
#include <type_traits>

namespace nuvro::app {
namespace {

// The string setting's value, matched exactly against the raw values.
template <typename E, typename From>
E readChoice(const support::SettingsStore& settings, std::string_view key, From from, E fallback) {
    const auto raw = settings.string(key);
    if (!raw) {
        return fallback;
    }
    // A stored text that `from` doesn't know gives the fallback, just like an absent key; the
    // store itself is left as it was.
    return from(*raw).value_or(fallback);
}

// The twin only needs to hear about changes it shows: whether a status exists, the charge, the
// charging flag, the battery and the mood.
bool twinCares(const model::DeviceInfo& before, const model::DeviceInfo& after) {
    // Comparing presence first means that past this point both statuses exist or neither does, so
    // one check of `before` covers both dereferences below.
    if (before.stat.has_value() != after.stat.has_value() ||
        before.hasBattery != after.hasBattery) {
        return true;
    }
    if (!before.stat) {
        return false;
    }
    const auto& a = *before.stat;
    const auto& b = *after.stat;
    return !(a.pct == b.pct) || a.charging != b.charging || a.mood != b.mood;
}

}  // namespace

// Fields are assigned directly, not through the setters, so loading writes nothing back and
// neither polls nor calls the twin. `followDerived` comes last because the first menu figure is
// computed from the settings and, without a clock hook, from `now_`.
AppModel::AppModel(support::SettingsStore& settings, AppModelHooks hooks, TwinBridge* twin,
                   QObject* parent)
    : QObject(parent), settings_(settings), hooks_(std::move(hooks)), twin_(twin) {
    edition_ = readChoice(settings_, support::kEditionKey, editionFrom, Edition::nuvro);
    front_ = readChoice(settings_, support::kFrontKey, caseColorFrom, CaseColor::terracotta);
    // Three cases: an absent key keeps the member's default (graphite), "match" means no back
    // colour of its own, and an unknown text falls back to graphite.
    if (const auto raw = settings_.string(support::kBackKey)) {
        back_ = *raw == "match" ? std::nullopt
                                : std::optional(caseColorFrom(*raw).value_or(CaseColor::graphite));
    }
    menuShows_ = readChoice(settings_, support::kMenuShowsKey, menuShowsFrom, MenuShows::both);
    menuNumber_ =
        readChoice(settings_, support::kMenuNumberKey, menuNumberFrom, MenuNumber::closest);
    showClaude_ = settings_.boolean(support::kShowClaudeKey).value_or(true);
    showOpenAI_ = settings_.boolean(support::kShowOpenAIKey).value_or(true);
    // Asks the system's state through the hook, not the stored wish, since the two can differ
    // after a failed registration.
    launchAtLogin_ = hooks_.loginItemEnabled ? hooks_.loginItemEnabled() : false;
    readNoticeSwitches();
    now_ = hooks_.now ? hooks_.now() : 0;
    followDerived();
}

void AppModel::log(const std::string& message) const {
    if (hooks_.log) {
        hooks_.log(message);
    }
}

void AppModel::storeSetting(std::string_view key, bool value) {
    settings_.setBoolean(key, value);
}

void AppModel::storeSetting(std::string_view key, std::string_view value) {
    settings_.setString(key, value);
}

void AppModel::setEdition(Edition value) {
    // The signal goes out before the value is stored, so a slot that reads the settings store here
    // still finds the old edition.
    changeSetting(edition_, value, &AppModel::editionChanged, support::kEditionKey, rawValue(value),
                  [&] {
                      if (twin_ != nullptr) {
                          twin_->applyEdition(value);
                      }
                  });
}

void AppModel::setFront(CaseColor value) {
    changeSetting(front_, value, &AppModel::frontChanged, support::kFrontKey, rawValue(value),
                  [this] { tellTwinColors(); });
}

// No value is written as "match" rather than left out, because the constructor reads an absent key
// as graphite.
void AppModel::setBack(std::optional<CaseColor> value) {
    changeSetting(back_, value, &AppModel::backChanged, support::kBackKey,
                  value ? rawValue(*value) : std::string_view("match"),
                  [this] { tellTwinColors(); });
}

void AppModel::setMenuShows(MenuShows value) {
    changeSetting(menuShows_, value, &AppModel::menuShowsChanged, support::kMenuShowsKey,
                  rawValue(value));
}

void AppModel::setMenuNumber(MenuNumber value) {
    changeSetting(menuNumber_, value, &AppModel::menuNumberChanged, support::kMenuNumberKey,
                  rawValue(value));
}

void AppModel::setShowClaude(bool value) {
    // The change signal already refreshes the menu figure from the new flag; the connection state
    // follows later, with the next `applyUsage`.
    changeSetting(showClaude_, value, &AppModel::showClaudeChanged, support::kShowClaudeKey, value,
                  [this] { pollNow(); });
}

void AppModel::setShowOpenAI(bool value) {
    changeSetting(showOpenAI_, value, &AppModel::showOpenAIChanged, support::kShowOpenAIKey, value,
                  [this] { pollNow(); });
}

void AppModel::tellTwinColors() {
    if (twin_ != nullptr) {
        twin_->applyColors(front_, back_);
    }
}

void AppModel::pollNow() {
    if (hooks_.refresh) {
        hooks_.refresh(false);
    }
}

// The wish is stored even if registration fails. For example, a failed switch-on leaves true in
// the store and `launchAtLogin_` false, and `renewLaunchAtLogin` tries again at the next start.
void AppModel::setLaunchAtLogin(bool on) {
    settings_.setBoolean(support::kOpenAtLoginKey, on);
    if (hooks_.setLoginItem) {
        if (const auto error = hooks_.setLoginItem(on)) {
            log("launch at login: " + *error);
        }
    }
    const bool enabled = hooks_.loginItemEnabled ? hooks_.loginItemEnabled() : false;
    if (launchAtLogin_ != enabled) {
        launchAtLogin_ = enabled;
        emit launchAtLoginChanged();
    }
}

void AppModel::renewLaunchAtLogin() {
    if (settings_.boolean(support::kOpenAtLoginKey).value_or(true)) {
        setLaunchAtLogin(true);
    }
}

void AppModel::setConnecting(std::optional<model::Provider> provider) {
    if (connecting_ != provider) {
        connecting_ = provider;
        emit connectingChanged();
    }
}

void AppModel::setUpdate(std::optional<Release> release) {
    if (update_ != release) {
        update_ = std::move(release);
        emit updateChanged();
    }
}

// Edits a copy so that `storeDevice` can still compare it with the held state. Without a status
// there is nothing to mirror, though the callers have queued their command by then.
void AppModel::mirrorStat(const std::function<void(model::DeviceStat&)>& edit) {
    if (!device_.stat) {
        return;
    }
    model::DeviceInfo next = device_;
    edit(*next.stat);
    storeDevice(std::move(next));
}

void AppModel::setBrightness(int level) {
    hooks_.send(model::brightCommand(level));
    // Brightness isn't among the values `twinCares` compares, so this emits `deviceChanged` on a
    // change without a push to the twin.
    mirrorStat([&](model::DeviceStat& s) { s.bright = level; });
}

void AppModel::setNight(bool on) {
    hooks_.send(model::cfgNightLine(on));
    mirrorStat([&](model::DeviceStat& s) { s.night = on; });
}

void AppModel::setNightWindow(int start, int end) {
    hooks_.send(model::cfgWindowLine(start, end));
    mirrorStat([&](model::DeviceStat& s) {
        s.nightStart = start;
        s.nightEnd = end;
    });
}

void AppModel::setPersonality(int index) {
    hooks_.send(model::persCommand(index));
    // The index is kept as given; only the line clamps it.
    mirrorStat([&](model::DeviceStat& s) { s.personality = index; });
}

void AppModel::setFaceDown(bool on) {
    hooks_.send(model::faceDownCommand(on));
    mirrorStat([&](model::DeviceStat& s) { s.faceDown = on; });
}

void AppModel::applyUsage(const model::UsageSnapshot& snapshot, const std::string& claudeReason,
                          bool claudeLive, bool codexSignedIn, bool showClaude, bool showOpenAI) {
    // Slots run while the update is half done: on `claudeChanged`, `openai_` and both connection
    // states are still the previous ones. The `refreshDerived` at the end settles the derived
    // values.
    if (claude_ != snapshot.claude) {
        claude_ = snapshot.claude;
        emit claudeChanged();
    }
    if (openai_ != snapshot.openai) {
        openai_ = snapshot.openai;
        emit openaiChanged();
    }
    if (sessions_ != snapshot.sessions) {
        sessions_ = snapshot.sessions;
        emit sessionsChanged();
    }
    lastUsage_ = hooks_.now ? hooks_.now() : 0;
    // Emitted without a comparison, so views hear of a publication even when its figures are
    // unchanged.
    emit lastUsageChanged();

    const Connection claudeConn =
        claudeConnection(showClaude, claudeLive, snapshot.claude, claudeReason);
    if (!(claudeConn_ == claudeConn)) {
        claudeConn_ = claudeConn;
        emit claudeConnChanged();
    }

    const Connection openaiConn =
        openaiConnection(showOpenAI, codexSignedIn, snapshot.openai, snapshot.openaiProblem);
    if (!(openaiConn_ == openaiConn)) {
        openaiConn_ = openaiConn;
        emit openaiConnChanged();
    }

    // A connect flow counts as finished once its own provider has figures; with OpenAI connecting,
    // figures for Claude alone leave it pending.
    if (connecting_ == model::Provider::claude && claudeConn_.hasFigures()) {
        setConnecting(std::nullopt);
    }
    if (connecting_ == model::Provider::openai && openaiConn_.hasFigures()) {
        setConnecting(std::nullopt);
    }
    if (twin_ != nullptr) {
        twin_->pushUsage(snapshot);
    }
    watchForNotices(claudeLive, showClaude, showOpenAI);
    // Unchanged figures still age, and a reset may have passed: the tray's figure is judged again
    // at every publication, shown window or not.
    refreshDerived();
}

// The last status stays in `stat`, so its values remain readable and `mirrorStat` keeps working
// while disconnected. The twin hears of the loss only if `hasBattery` was true before.
void AppModel::clearDevice() {
    model::DeviceInfo next = device_;
    next.connected = false;
    next.answering = false;
    next.port.reset();
    next.firmware.reset();
    next.lastReply.reset();
    next.hasBattery = false;
    storeDevice(std::move(next));
}

void AppModel::updateDevice(const link::DeviceEdit& edit) {
    storeDevice(link::applyDeviceEdit(device_, edit));
}

void AppModel::storeDevice(model::DeviceInfo next) {
    if (next == device_) {
        return;
    }
    // Must be decided before the move below, while `device_` still holds the old state.
    const bool tellTwin = twinCares(device_, next);
    device_ = std::move(next);
    emit deviceChanged();
    if (tellTwin && twin_ != nullptr) {
        twin_->pushDevice(device_);
    }
}

std::optional<MenuFigure> AppModel::menuWindow() const {
    // The wall clock itself, not the views' `now_`: that one moves only while a view is shown.
    const double now = hooks_.now ? hooks_.now() : now_;
    return app::menuWindow(menuNumber_, claude_, openai_, showClaude_, showOpenAI_, now);
}

// Meant to run once, from the constructor: a second call would connect each signal twice. The
// first values are set without signals, as nobody can be listening yet.
void AppModel::followDerived() {
    for (auto signal :
         {&AppModel::claudeChanged, &AppModel::openaiChanged, &AppModel::deviceChanged,
          &AppModel::menuNumberChanged, &AppModel::showClaudeChanged, &AppModel::showOpenAIChanged,
          // a reset passes, a figure grows old
          &AppModel::nowChanged}) {
        connect(this, signal, this, &AppModel::refreshDerived);
    }
    menuFigure_ = menuWindow();
    statusLine_ = app::statusLine(device_, menuFigure_);
}

void AppModel::refreshDerived() {
    // The figure comes first because the status line is built from it. A slot on
    // `menuFigureChanged` therefore still sees the old line.
    if (auto figure = menuWindow(); figure != menuFigure_) {
        menuFigure_ = figure;
        emit menuFigureChanged();
    }
    if (auto line = app::statusLine(device_, menuFigure_); line != statusLine_) {
        statusLine_ = std::move(line);
        emit statusLineChanged();
    }
}

void AppModel::tickNow() {
    const double next = hooks_.now ? hooks_.now() : 0;
    if (next != now_) {
        now_ = next;
        // Also reaches `refreshDerived`, so a tick can change the menu figure without new usage.
        emit nowChanged();
    }
}

}  // namespace nuvro::app
