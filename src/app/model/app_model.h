#pragma once

#include "app/notices/notice_rules.h"
#include "app/rules/choices.h"
#include "app/rules/pace.h"
#include "app/rules/versions.h"
#include "link/engine_hooks.h"
#include "model/device.h"
#include "model/usage.h"
#include "support/settings_store.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace nuvro::app {

/// What the 3D twin is told. The real bridge feeds the twin's web page; tests record the calls.
class TwinBridge {
public:
    virtual ~TwinBridge() = default;
    virtual void applyEdition(Edition edition) = 0;
    virtual void applyColors(CaseColor front, std::optional<CaseColor> back) = 0;
    virtual void pushUsage(const model::UsageSnapshot& snapshot) = 0;
    virtual void pushDevice(const model::DeviceInfo& device) = 0;
    /// Every shown twin plays the gesture ("bounce", "wink", "wiggle" or "nod").
    virtual void playGesture(const std::string& name) = 0;
};

/// What the model reaches outside itself: the engine's outbox and poll, the login item, the log.
struct AppModelHooks {
    std::function<void(std::string line)> send;
    std::function<void(bool renew)> refresh;
    /// Registers (true) or removes (false) the login item; an error text on failure.
    std::function<std::optional<std::string>(bool on)> setLoginItem;
    std::function<bool()> loginItemEnabled;
    std::function<void(const std::string&)> log;
    std::function<double()> now;

    // What the settings pages and the welcome window start; each may be left empty.
    std::function<void(model::Provider)> connect;
    /// Polls now with a forced renewal of the Claude sign-in (a refused one may renew again).
    std::function<void()> reconnectClaude;
    /// Runs the update check; its result reaches the model through `setUpdate`.
    std::function<void()> checkForUpdate;
    std::function<void(const std::string& url)> openUrl;
    /// The maker's web host, e.g. "https://nuvro.example".
    std::function<std::string()> makerHost;
    /// Shows the activity log file in the file manager.
    std::function<void()> revealLog;
    /// The old helper is parked (its file in the app's folder).
    std::function<bool()> helperParked;
    /// Pauses the engine for good and puts the old helper back.
    std::function<void()> bringBackHelper;
    /// Shows a near-limit or reset notification; may be left empty.
    std::function<void(const Notice&)> notify;
};

/// An on/off setting of the General page: its key, in the settings file and in QML, and the
/// notification switch it sets. Its default is the rules' own (`NoticeSwitches{}`).
struct GeneralSwitch {
    std::string_view key;
    bool NoticeSwitches::*member;
};
/// The General page's switches; a new one is a row here, a row on the page and a row in the
/// model's test.
inline constexpr std::array kGeneralSwitches = {
    GeneralSwitch{support::kNotifyAt75Key, &NoticeSwitches::warn75},
    GeneralSwitch{support::kNotifyAt90Key, &NoticeSwitches::warn90},
    GeneralSwitch{support::kNotifyAtLimitKey, &NoticeSwitches::limit},
    GeneralSwitch{support::kNotifyOnResetKey, &NoticeSwitches::reset},
    GeneralSwitch{support::kNotifyOnPaceKey, &NoticeSwitches::pace},
};
bool isGeneralSwitch(std::string_view key);

/// The one observable state of the app: the engine's publications, the derived connection
/// states and the user's settings, each written to the settings store the moment it changes.
/// Every property has a change signal, emitted only when the value really changed; a setter's
/// follow-up (store, twin, engine) runs on every call.
///
/// Thread safety: main thread only. Workers post to the main queue; the engine's `send` is the
/// one call that crosses threads, and it only appends under the engine's lock.
class AppModel final : public QObject {
    Q_OBJECT

public:
    /// Reads the settings; no follow-up runs while the model is made. `twin` may be null.
    AppModel(support::SettingsStore& settings, AppModelHooks hooks, TwinBridge* twin = nullptr,
             QObject* parent = nullptr);

    // Published figures and states.
    const std::optional<model::ProviderUsage>& claude() const { return claude_; }
    const std::optional<model::ProviderUsage>& openai() const { return openai_; }
    const Connection& claudeConn() const { return claudeConn_; }
    const Connection& openaiConn() const { return openaiConn_; }
    const std::string& sessions() const { return sessions_; }
    const model::DeviceInfo& device() const { return device_; }
    std::optional<double> lastUsage() const { return lastUsage_; }
    /// The pace of a provider's 5-hour (`week` false) or long window at `now`, from the live
    /// readings of the last hour the model has seen (`paceOf`); absent without figures.
    std::optional<Pace> pace(model::Provider provider, bool week, double now) const;
    /// The 5-hour and long windows' paces, in that order.
    std::array<std::optional<Pace>, 2> paces(model::Provider provider, double now) const {
        return {pace(provider, false, now), pace(provider, true, now)};
    }
    std::optional<model::Provider> connecting() const { return connecting_; }
    const std::optional<Release>& update() const { return update_; }
    bool demo() const { return demo_; }
    /// Marks the run as a demo; only before any view binds to the model.
    void setDemo(bool demo) { demo_ = demo; }
    /// The window the menu-bar number follows, kept up to date (`menuFigureChanged`).
    const std::optional<MenuFigure>& menuFigure() const { return menuFigure_; }
    /// The popover's line under the device's name (`statusLineChanged`).
    const std::string& statusLine() const { return statusLine_; }
    /// Wall-clock seconds the views count from; moved on by `tickNow` while a view is shown.
    double now() const { return now_; }
    /// Reads the clock again; views call it while they are shown so ages and countdowns move.
    void tickNow();

    // Settings.
    Edition edition() const { return edition_; }
    CaseColor front() const { return front_; }
    std::optional<CaseColor> back() const { return back_; }
    MenuShows menuShows() const { return menuShows_; }
    MenuNumber menuNumber() const { return menuNumber_; }
    bool showClaude() const { return showClaude_; }
    bool showOpenAI() const { return showOpenAI_; }
    bool launchAtLogin() const { return launchAtLogin_; }
    const NoticeSwitches& noticeSwitches() const { return noticeSwitches_; }
    /// A switch of `kGeneralSwitches` by its key; false for any other key.
    bool switchOn(std::string_view key) const;

    void setEdition(Edition value);
    void setFront(CaseColor value);
    void setBack(std::optional<CaseColor> value);
    void setMenuShows(MenuShows value);
    void setMenuNumber(MenuNumber value);
    void setShowClaude(bool value);
    void setShowOpenAI(bool value);
    /// Sets a switch of `kGeneralSwitches` by its key (app_model_notices.cpp); other keys are
    /// ignored.
    void setSwitch(std::string_view key, bool on);
    /// Stores the wish, (un)registers the login item, logs a failure, then mirrors the real state.
    void setLaunchAtLogin(bool on);
    /// At start-up: registers the login item again (so it points at this copy) unless the user
    /// switched it off; "openAtLogin" absent or not a boolean counts as on.
    void renewLaunchAtLogin();

    void setConnecting(std::optional<model::Provider> provider);
    void setUpdate(std::optional<Release> release);

    // Device-setting commands: queue the line for the device and mirror the value at once.
    void setBrightness(int level);
    void setNight(bool on);
    void setNightWindow(int start, int end);
    void setPersonality(int index);
    void setFaceDown(bool on);
    /// Queues "sound on|off" and mirrors it into an existing status.
    void setSound(bool on);
    /// Queues one "g <gesture>" with a gesture picked at random (and plays it in the 3D views);
    /// the name.
    QString sayHi();
    /// Queues the directive that sends every custom icon again.
    void resendIcons();
    /// Queues the directive that restarts the device.
    void restartDevice();

    // Page actions (app_model_actions.cpp); each runs its hook when there is one.
    void connectProvider(model::Provider provider);
    void reconnectClaude();
    void checkForUpdate();
    /// Opens `path` ("/" or "/setup") on the maker's website.
    void openMakerPage(std::string_view path);
    /// Opens the offered release's page, only when it is an https address.
    void openUpdate();
    void revealLog();
    bool helperParked() const;
    /// Pauses the engine and restores the old helper; whether it is still parked.
    bool bringBackHelper();
    /// The maker's website domain, e.g. "nuvro.example".
    QString makerDomain() const;

    // Engine publications (main thread).
    void applyUsage(const model::UsageSnapshot& snapshot, const std::string& claudeReason,
                    bool claudeLive, bool codexSignedIn, bool showClaude, bool showOpenAI);
    void clearDevice();
    void updateDevice(const link::DeviceEdit& edit);

    /// The window the menu-bar number follows, from the providers the user shows.
    std::optional<MenuFigure> menuWindow() const;

signals:
    void claudeChanged();
    void openaiChanged();
    void claudeConnChanged();
    void openaiConnChanged();
    void sessionsChanged();
    void deviceChanged();
    void lastUsageChanged();
    void connectingChanged();
    void updateChanged();
    void editionChanged();
    void frontChanged();
    void backChanged();
    void menuShowsChanged();
    void menuNumberChanged();
    void showClaudeChanged();
    void showOpenAIChanged();
    void launchAtLoginChanged();
    void noticeSwitchesChanged();
    void menuFigureChanged();
    void statusLineChanged();
    void nowChanged();

private:
    // Every setting goes the same way: kept, announced only when it really changed, written to
    // the settings file, then followed up, even when the value was the same. Defined here because
    // the setters live in several files (an optimised build keeps no out-of-line copy of a
    // template defined in one of them).
    template <typename T, typename Stored>
    void changeSetting(T& field, const T& value, void (AppModel::*changed)(), std::string_view key,
                       const Stored& stored, const std::function<void()>& followUp = {}) {
        if (field != value) {
            field = value;
            emit(this->*changed)();
        }
        storeSetting(key, stored);
        if (followUp) {
            followUp();
        }
    }
    void storeSetting(std::string_view key, bool value);
    void storeSetting(std::string_view key, std::string_view value);
    void storeSetting(std::string_view key, const char* value) = delete;  // would pick bool
    void tellTwinColors();
    void pollNow();
    void storeDevice(model::DeviceInfo next);
    void mirrorStat(const std::function<void(model::DeviceStat&)>& edit);
    void log(const std::string& message) const;
    void followDerived();
    void refreshDerived();
    void readNoticeSwitches();
    /// Runs the notification rules over freshly published figures.
    void watchForNotices(bool claudeLive, bool showClaude, bool showOpenAI);

    support::SettingsStore& settings_;
    AppModelHooks hooks_;
    TwinBridge* twin_;

    std::optional<model::ProviderUsage> claude_;
    std::optional<model::ProviderUsage> openai_;
    Connection claudeConn_ = Connection::checking();
    Connection openaiConn_ = Connection::checking();
    std::string sessions_;
    model::DeviceInfo device_;
    std::optional<double> lastUsage_;
    // Per provider, its 5-hour and long windows' live readings of the last hour, oldest first.
    std::array<std::array<std::vector<PaceReading>, 2>, 2> paceReadings_{};
    void keepPaceReadings(double now);
    std::optional<model::Provider> connecting_;
    std::optional<Release> update_;

    Edition edition_ = Edition::nuvro;
    CaseColor front_ = CaseColor::terracotta;
    std::optional<CaseColor> back_ = CaseColor::graphite;
    MenuShows menuShows_ = MenuShows::both;
    MenuNumber menuNumber_ = MenuNumber::closest;
    bool showClaude_ = true;
    bool showOpenAI_ = true;
    bool launchAtLogin_ = false;
    bool demo_ = false;
    NoticeSwitches noticeSwitches_;
    /// The rules' memory per provider (Claude, OpenAI) and window (5-hour, weekly).
    // Per provider: its 5-hour and long windows, and its model limits by name.
    struct NoticeWatches {
        std::array<WindowWatch, 2> windows{};
        std::map<std::string, WindowWatch> scoped;
    };
    std::array<NoticeWatches, 2> noticeWatches_{};

    std::optional<MenuFigure> menuFigure_;
    std::string statusLine_;
    double now_ = 0;
};

/// Passes the engine's publications to the model (the engine posts them to the main queue).
class ModelListener final : public link::EngineListener {
public:
    explicit ModelListener(AppModel& model) : model_(model) {}
    void updateDevice(const link::DeviceEdit& edit) override { model_.updateDevice(edit); }
    void clearDevice() override { model_.clearDevice(); }
    void applyUsage(const model::UsageSnapshot& snapshot, const std::string& reason,
                    bool claudeLive, bool codexSignedIn, bool showClaude,
                    bool showOpenAI) override {
        model_.applyUsage(snapshot, reason, claudeLive, codexSignedIn, showClaude, showOpenAI);
    }

private:
    AppModel& model_;
};

}  // namespace nuvro::app
