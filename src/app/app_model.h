#pragma once

#include "app/choices.h"
#include "app/notice_rules.h"
#include "link/engine_hooks.h"
#include "model/device.h"
#include "model/usage.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nuvro::support {
class SettingsStore;
}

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

/// A newer release found by the update check.
struct Release {
    std::string version;
    std::string url;
    std::string notes;
    bool operator==(const Release&) const = default;
};

/// The one observable state of the app: the engine's publications, the derived connection
/// states and the user's settings, each written to the settings store the moment it changes.
/// Every property has a change signal, emitted only when the value really changed; a setter's
/// follow-up (store, twin, engine) runs on every call.
///
/// Thread safety: main thread only. Workers post to the main queue; the engine's `send` is the
/// one call that crosses threads, and it only appends under the engine's lock.
class AppModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant claude READ claudeVariant NOTIFY claudeChanged)
    Q_PROPERTY(QVariant openai READ openaiVariant NOTIFY openaiChanged)
    Q_PROPERTY(QVariant claudeConn READ claudeConnVariant NOTIFY claudeConnChanged)
    Q_PROPERTY(QVariant openaiConn READ openaiConnVariant NOTIFY openaiConnChanged)
    Q_PROPERTY(QString sessions READ sessionsText NOTIFY sessionsChanged)
    Q_PROPERTY(QVariant device READ deviceVariant NOTIFY deviceChanged)
    Q_PROPERTY(QVariant lastUsage READ lastUsageVariant NOTIFY lastUsageChanged)
    Q_PROPERTY(QString connecting READ connectingText NOTIFY connectingChanged)
    Q_PROPERTY(QVariant update READ updateVariant NOTIFY updateChanged)
    Q_PROPERTY(QString edition READ editionText WRITE setEditionText NOTIFY editionChanged)
    Q_PROPERTY(QString front READ frontText WRITE setFrontText NOTIFY frontChanged)
    Q_PROPERTY(QString back READ backText WRITE setBackText NOTIFY backChanged)
    Q_PROPERTY(QString menuShows READ menuShowsText WRITE setMenuShowsText NOTIFY menuShowsChanged)
    Q_PROPERTY(
        QString menuNumber READ menuNumberText WRITE setMenuNumberText NOTIFY menuNumberChanged)
    Q_PROPERTY(bool showClaude READ showClaude WRITE setShowClaude NOTIFY showClaudeChanged)
    Q_PROPERTY(bool showOpenAI READ showOpenAI WRITE setShowOpenAI NOTIFY showOpenAIChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    // The notification switches of the General page.
    Q_PROPERTY(bool notifyAt75 READ notifyAt75 WRITE setNotifyAt75 NOTIFY noticeSwitchesChanged)
    Q_PROPERTY(bool notifyAt90 READ notifyAt90 WRITE setNotifyAt90 NOTIFY noticeSwitchesChanged)
    Q_PROPERTY(
        bool notifyAtLimit READ notifyAtLimit WRITE setNotifyAtLimit NOTIFY noticeSwitchesChanged)
    Q_PROPERTY(
        bool notifyOnReset READ notifyOnReset WRITE setNotifyOnReset NOTIFY noticeSwitchesChanged)
    // Derived for the views (app_model_view.cpp): the texts and judgements they show.
    Q_PROPERTY(QVariant menuFigure READ menuFigureVariant NOTIFY menuFigureChanged)
    Q_PROPERTY(QString statusLine READ statusLineText NOTIFY statusLineChanged)
    Q_PROPERTY(bool deviceAsleep READ deviceAsleepNow NOTIFY deviceChanged)
    /// The battery badge {fill, text, tone, charging, full}, or null when none is shown.
    Q_PROPERTY(QVariant battery READ batteryVariant NOTIFY deviceChanged)
    Q_PROPERTY(QString editionName READ editionName NOTIFY editionChanged)
    Q_PROPERTY(QString frontSwatch READ frontSwatch NOTIFY frontChanged)
    Q_PROPERTY(QVariantList menuShowsOptions READ menuShowsOptions CONSTANT)
    Q_PROPERTY(QVariantList menuNumberOptions READ menuNumberOptions CONSTANT)
    Q_PROPERTY(QString appVersion READ appVersionText CONSTANT)
    /// The update button's tooltip: the release's notes, or a fixed sentence without any.
    Q_PROPERTY(QString updateNote READ updateNote NOTIFY updateChanged)
    /// Wall-clock seconds the views count from; moved on by `tickNow` while a view is shown.
    Q_PROPERTY(double now READ now NOTIFY nowChanged)
    /// A demo run: its figures and device are samples, and the views say so.
    Q_PROPERTY(bool demo READ demo CONSTANT)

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
    std::optional<model::Provider> connecting() const { return connecting_; }
    const std::optional<Release>& update() const { return update_; }
    bool demo() const { return demo_; }
    /// Marks the run as a demo; only before any view binds to the model.
    void setDemo(bool demo) { demo_ = demo; }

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
    bool notifyAt75() const { return noticeSwitches_.warn75; }
    bool notifyAt90() const { return noticeSwitches_.warn90; }
    bool notifyAtLimit() const { return noticeSwitches_.limit; }
    bool notifyOnReset() const { return noticeSwitches_.reset; }

    void setEdition(Edition value);
    void setFront(CaseColor value);
    void setBack(std::optional<CaseColor> value);
    void setMenuShows(MenuShows value);
    void setMenuNumber(MenuNumber value);
    void setShowClaude(bool value);
    void setShowOpenAI(bool value);
    // Notification switches (app_model_notices.cpp).
    void setNotifyAt75(bool on);
    void setNotifyAt90(bool on);
    void setNotifyAtLimit(bool on);
    void setNotifyOnReset(bool on);
    /// Stores the wish, (un)registers the login item, logs a failure, then mirrors the real state.
    Q_INVOKABLE void setLaunchAtLogin(bool on);
    /// At start-up: registers the login item again (so it points at this copy) unless the user
    /// switched it off; "openAtLogin" absent or not a boolean counts as on.
    void renewLaunchAtLogin();

    void setConnecting(std::optional<model::Provider> provider);
    void setUpdate(std::optional<Release> release);

    // Device-setting commands: queue the line for the device and mirror the value at once.
    Q_INVOKABLE void setBrightness(int level);
    Q_INVOKABLE void setNight(bool on);
    Q_INVOKABLE void setNightWindow(int start, int end);
    Q_INVOKABLE void setPersonality(int index);
    Q_INVOKABLE void setFaceDown(bool on);
    /// Queues "sound on|off" and mirrors it into an existing status.
    Q_INVOKABLE void setSound(bool on);
    /// Queues one "g <gesture>" with a gesture picked at random (and plays it in the 3D views);
    /// the name.
    Q_INVOKABLE QString sayHi();
    /// Queues the directive that sends every custom icon again.
    Q_INVOKABLE void resendIcons();
    /// Queues the directive that restarts the device.
    Q_INVOKABLE void restartDevice();

    // Page actions (app_model_actions.cpp); each runs its hook when there is one.
    /// "claude" or "openai"; anything else is ignored.
    Q_INVOKABLE void connectProvider(const QString& provider);
    Q_INVOKABLE void reconnectClaude();
    Q_INVOKABLE void checkForUpdate();
    /// Opens `path` ("/" or "/setup") on the maker's website.
    Q_INVOKABLE void openMakerPage(const QString& path);
    /// Opens the offered release's page, only when it is an https address.
    Q_INVOKABLE void openUpdate();
    Q_INVOKABLE void revealLog();
    Q_INVOKABLE bool helperParked() const;
    /// Pauses the engine and restores the old helper; whether it is still parked.
    Q_INVOKABLE bool bringBackHelper();
    /// The maker's website domain, e.g. "nuvro.example".
    Q_INVOKABLE QString makerDomain() const;

    // ---- Your NUVRO page (device_page.h, app_model_device_page.cpp) ----
    /// Everything the page derives from the device: {facts: [{label, value, note, noteColor}]
    /// (three; noteColor names a palette colour), needsFirmware, settingsAvailable, nightText,
    /// nightStartText, nightEndText, nightStart, nightEnd, night, showHours, sound, faceDown,
    /// personality, bright (null without a status), expectedFirmware, firmwareDetail,
    /// editionDetail}.
    Q_PROPERTY(QVariant devicePage READ devicePageVariant NOTIFY deviceChanged)
    /// The edition picker's options [{value, label}], in order.
    Q_PROPERTY(QVariantList editionOptions READ editionOptions CONSTANT)
    /// The personality picker's options [{value: 0..2, label}].
    Q_PROPERTY(QVariantList personalityOptions READ personalityOptions CONSTANT)
    /// "00:00" to "23:00", the hour menus' entries.
    Q_PROPERTY(QStringList hourTexts READ hourTexts CONSTANT)
    /// The brightness the slider starts from without a status.
    Q_PROPERTY(int defaultBrightness READ defaultBrightness CONSTANT)
    QVariant devicePageVariant() const;
    static QVariantList editionOptions();
    static QVariantList personalityOptions();
    static QStringList hourTexts();
    static int defaultBrightness();
    /// The page's heading for a `device` map (as `device` gives it) and an edition's raw value;
    /// both are arguments so a QML binding follows either.
    Q_INVOKABLE QString deviceSentence(const QVariant& device, const QString& edition) const;
    /// A case colour's swatch as "#rrggbb"; empty for an unknown raw value.
    Q_INVOKABLE QString swatchColor(const QString& raw) const;
    /// A case colour's name for people: "Terracotta", "Ember", "Graphite".
    Q_INVOKABLE QString colorName(const QString& raw) const;

    // ---- end of Your NUVRO page ----
    //
    //
    //
    // ---- Accounts and About pages (account_texts.h, app_model_accounts.cpp) ----
    /// The Accounts page's paragraph on sign-ins, the About page's title and credits line.
    Q_PROPERTY(QString signInText READ signInText CONSTANT)
    Q_PROPERTY(QString aboutTitle READ aboutTitleText CONSTANT)
    Q_PROPERTY(QString credits READ creditsText CONSTANT)
    /// The About page's Updates row {detail, button, kind}.
    Q_PROPERTY(QVariant updateRow READ updateRowVariant NOTIFY updateChanged)
    /// A provider card ("claude" or "openai"; anything else gives an empty map): {name, status,
    /// selected, hasFigures, button, buttonKind, action ("connect", "reconnect" or empty),
    /// tooltip}. It reads the provider's show setting, its connection and `connecting`; a binding
    /// names those to follow them.
    Q_INVOKABLE QVariant accountCard(const QString& provider) const;
    /// [{label, value, note}] for App, Firmware and Synced at `now` (seconds); it reads the device
    /// and `lastUsage`, which a binding names to follow them.
    Q_INVOKABLE QVariantList aboutFacts(double now) const;
    static QString signInText();
    static QString aboutTitleText();
    static QString creditsText();
    QVariant updateRowVariant() const;

    // ---- end of Accounts and About pages ----
    //
    //
    //
    // ---- Welcome window (welcome_steps.h, app_model_welcome.cpp) ----
    /// Set by the shell when the desktop has no tray host: the welcome then says how to get one.
    Q_PROPERTY(bool noTrayHint READ noTrayHint NOTIFY noTrayHintChanged)
    /// The footer's line on getting a tray icon; empty when none is needed.
    Q_PROPERTY(QString trayHint READ trayHint NOTIFY noTrayHintChanged)

public:
    /// Everything the welcome window shows, from the current state: {caption, steps: [{number,
    /// done, active, title, subtitle, button ("" for none), buttonKind, provider ("claude",
    /// "openai" or "")}], footer: {label, kind ("orange" or "text")}}. A function rather than a
    /// property because it follows several change signals; the view re-reads it on each of
    /// device, edition, claude, openai, claudeConn, openaiConn and connecting.
    Q_INVOKABLE QVariant welcome() const;
    bool noTrayHint() const { return noTrayHint_; }
    void setNoTrayHint(bool on);
    QString trayHint() const;

Q_SIGNALS:
    void noTrayHintChanged();

private:
    bool noTrayHint_ = false;

public:
    // ---- end of Welcome window ----

    // Engine publications (main thread).
    void applyUsage(const model::UsageSnapshot& snapshot, const std::string& claudeReason,
                    bool claudeLive, bool codexSignedIn, bool showClaude, bool showOpenAI);
    void clearDevice();
    void updateDevice(const link::DeviceEdit& edit);

    /// The window the menu-bar number follows, from the providers the user shows.
    std::optional<MenuFigure> menuWindow() const;

    // Texts for the views, from the display rules (a value QML cannot turn into a number shows
    // as unknown).
    Q_INVOKABLE QString percentText(const QVariant& pct) const;
    Q_INVOKABLE QString resetText(const QVariant& reset, double now) const;
    /// "calm", "amber", "red" or "limit"; "calm" without a percentage.
    Q_INVOKABLE QString levelName(const QVariant& pct) const;
    Q_INVOKABLE QString deviceDetail(double now) const;
    Q_INVOKABLE QString menuNumberLabel(const QString& raw) const;
    double now() const { return now_; }
    /// Reads the clock again; views call it while they are shown so ages and countdowns move.
    void tickNow();

    // QML-facing forms.
    QVariant claudeVariant() const;
    QVariant openaiVariant() const;
    QVariant claudeConnVariant() const;
    QVariant openaiConnVariant() const;
    QString sessionsText() const { return QString::fromStdString(sessions_); }
    QVariant deviceVariant() const;
    QVariant lastUsageVariant() const;
    QString connectingText() const;
    QVariant updateVariant() const;
    QString editionText() const;
    QString frontText() const;
    QString backText() const;
    QString menuShowsText() const;
    QString menuNumberText() const;
    void setEditionText(const QString& raw);
    void setFrontText(const QString& raw);
    void setBackText(const QString& raw);
    void setMenuShowsText(const QString& raw);
    void setMenuNumberText(const QString& raw);
    QVariant menuFigureVariant() const;
    QString statusLineText() const { return statusLine_; }
    bool deviceAsleepNow() const;
    QVariant batteryVariant() const;
    QString editionName() const;
    QString frontSwatch() const;
    static QVariantList menuShowsOptions();
    static QVariantList menuNumberOptions();
    static QString appVersionText();
    QString updateNote() const;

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
    std::array<std::array<WindowWatch, 2>, 2> noticeWatches_{};

    std::optional<MenuFigure> menuFigure_;
    QString statusLine_;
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
