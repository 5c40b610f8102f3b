/*
 * Holds the state that the app's views show: the saved choices, the providers' figures and
 * connections, the device and a waiting update. A new value is compared with the held one, stored,
 * announced by a Qt signal and, where it matters there, passed to the optional twin. Choices
 * arrive from views as text, become enum values and go through `changeSetting` with their settings
 * key. Changes to the device, whether made here or reported by the link, all pass through
 * `storeDevice`. The variant getters at the end turn the state into maps for the views, with an
 * invalid QVariant for what is absent.
 */
#include "app/app_model.h"

#include "app/qt_text.h"
#include "model/json_writer.h"
#include "model/wire.h"
#include "support/settings_store.h"

#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <type_traits>

namespace nuvro::app {
namespace {

// An absent number becomes an invalid QVariant, so a view can tell "no figure" from a real 0.
QVariant optionalDouble(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant();
}

QVariantMap windowMap(const model::UsageWindow& w) {
    return {{QStringLiteral("pct"), optionalDouble(w.pct)},
            {QStringLiteral("reset"), optionalDouble(w.reset)}};
}

// No usage at all gives an invalid QVariant, while a usage with missing figures gives a map whose
// "pct" and "reset" entries are invalid.
QVariant usageVariant(const std::optional<model::ProviderUsage>& usage) {
    if (!usage) {
        return {};
    }
    QVariantList scoped;
    for (const auto& limit : usage->scoped) {
        // The cast to qlonglong settles which integer type the QVariant holds, whatever type the
        // field has.
        scoped.append(QVariantMap{{QStringLiteral("name"), qs(limit.name)},
                                  {QStringLiteral("pct"), limit.pct},
                                  {QStringLiteral("reset"), static_cast<qlonglong>(limit.reset)}});
    }
    const auto plan = usage->planLabel();
    return QVariantMap{
        {QStringLiteral("five"), windowMap(usage->five)},
        {QStringLiteral("week"), windowMap(usage->week)},
        {QStringLiteral("plan"), plan ? QVariant(qs(*plan)) : QVariant()},
        {QStringLiteral("scoped"), scoped},
        {QStringLiteral("source"), qs(usage->source)},
        {QStringLiteral("observed"), usage->observed},
    };
}

QVariant connectionVariant(const Connection& c) {
    return QVariantMap{{QStringLiteral("kind"), qs(kindName(c.kind))},
                       {QStringLiteral("text"), qs(c.text)}};
}

// The string setting's value, matched exactly against the raw values.
template <typename E, typename From>
E readChoice(const support::SettingsStore& settings, std::string_view key, From from, E fallback) {
    const auto raw = settings.string(key);
    if (!raw) {
        return fallback;
    }
    // An unknown saved text counts as the fallback. The saved text itself is left as it is.
    return from(*raw).value_or(fallback);
}

// The twin only needs to hear about changes it shows: whether a status exists, the charge, the
// charging flag, the battery and the mood.
bool twinCares(const model::DeviceInfo& before, const model::DeviceInfo& after) {
    if (before.stat.has_value() != after.stat.has_value() ||
        before.hasBattery != after.hasBattery) {
        return true;
    }
    // Both sides have a status or both lack one by now, so testing `before` also covers `after`.
    if (!before.stat) {
        return false;
    }
    const auto& a = *before.stat;
    const auto& b = *after.stat;
    // Other status fields are left out: a new brightness alone changes `device_` and reaches the
    // views, but is not pushed to the twin.
    return !(a.pct == b.pct) || a.charging != b.charging || a.mood != b.mood;
}

}  // namespace

// Fills the fields directly instead of through the setters, so loading the choices neither writes
// them back nor tells the twin about them.
AppModel::AppModel(support::SettingsStore& settings, AppModelHooks hooks, TwinBridge* twin,
                   QObject* parent)
    : QObject(parent), settings_(settings), hooks_(std::move(hooks)), twin_(twin) {
    edition_ = readChoice(settings_, support::kEditionKey, editionFrom, Edition::nuvro);
    front_ = readChoice(settings_, support::kFrontKey, caseColorFrom, CaseColor::terracotta);
    // Four cases: a missing key leaves `back_` at its initial value, "match" clears it, a known
    // colour is taken, and any other text becomes graphite.
    if (const auto raw = settings_.string(support::kBackKey)) {
        back_ = *raw == "match" ? std::nullopt
                                : std::optional(caseColorFrom(*raw).value_or(CaseColor::graphite));
    }
    menuShows_ = readChoice(settings_, support::kMenuShowsKey, menuShowsFrom, MenuShows::both);
    menuNumber_ =
        readChoice(settings_, support::kMenuNumberKey, menuNumberFrom, MenuNumber::closest);
    showClaude_ = settings_.boolean(support::kShowClaudeKey).value_or(true);
    showOpenAI_ = settings_.boolean(support::kShowOpenAIKey).value_or(true);
    // Taken from what the login item hook reports, not from the saved wish, since the two can
    // differ.
    launchAtLogin_ = hooks_.loginItemEnabled ? hooks_.loginItemEnabled() : false;
    readNoticeSwitches();
    now_ = hooks_.now ? hooks_.now() : 0;
    // Comes last, once the fields read above have their values.
    followDerived();
}

void AppModel::log(const std::string& message) const {
    if (hooks_.log) {
        hooks_.log(message);
    }
}

// Text must be passed to `storeSetting` as a string_view. A bare literal would choose this
// overload, because C++ prefers turning a pointer into a bool over a conversion to a class type,
// and `true` would be saved.
void AppModel::storeSetting(std::string_view key, bool value) {
    settings_.setBoolean(key, value);
}

void AppModel::storeSetting(std::string_view key, std::string_view value) {
    settings_.setString(key, value);
}

// Hands `changeSetting` the field, the new value, the signal, the key and the form to save. The
// closing lambda is the follow-up that belongs to this setting alone.
void AppModel::setEdition(Edition value) {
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

void AppModel::setBack(std::optional<CaseColor> value) {
    // No colour of its own is saved as the word "match". The constructor, `backText` and
    // `setBackText` use the same word, so all four have to change together.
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
    // Showing or hiding a provider changes which figures are wanted, so a refresh is asked for at
    // once instead of waiting for the next one. `setShowOpenAI` does the same.
    changeSetting(showClaude_, value, &AppModel::showClaudeChanged, support::kShowClaudeKey, value,
                  [this] { pollNow(); });
}

void AppModel::setShowOpenAI(bool value) {
    changeSetting(showOpenAI_, value, &AppModel::showOpenAIChanged, support::kShowOpenAIKey, value,
                  [this] { pollNow(); });
}

void AppModel::tellTwinColors() {
    if (twin_ != nullptr) {
        // Sends both colours from the fields, so `front_` or `back_` must already hold the new
        // value when this follow-up runs.
        twin_->applyColors(front_, back_);
    }
}

void AppModel::pollNow() {
    if (hooks_.refresh) {
        hooks_.refresh(false);
    }
}

void AppModel::setLaunchAtLogin(bool on) {
    // The wish is saved before the system is asked, so it survives a failure and
    // `renewLaunchAtLogin` can try again.
    settings_.setBoolean(support::kOpenAtLoginKey, on);
    if (hooks_.setLoginItem) {
        if (const auto error = hooks_.setLoginItem(on)) {
            log("launch at login: " + *error);
        }
    }
    // Reads the real state back instead of trusting the request. If turning it on fails and the
    // hook still reports false, the saved wish is true while `launchAtLogin_` stays false and no
    // signal is sent.
    const bool enabled = hooks_.loginItemEnabled ? hooks_.loginItemEnabled() : false;
    if (launchAtLogin_ != enabled) {
        launchAtLogin_ = enabled;
        emit launchAtLoginChanged();
    }
}

void AppModel::renewLaunchAtLogin() {
    // A missing key counts as yes, so the login item is switched on until the user declines. A
    // saved no does nothing here; it does not switch the item off.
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

// Shows a change in the views without waiting for the device to report it. The edit is made on a
// copy, since `storeDevice` needs the old state to see what changed. Before the first status there
// is nothing to edit, so the command is sent but not mirrored.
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
    mirrorStat([&](model::DeviceStat& s) { s.bright = level; });
}

void AppModel::setNight(bool on) {
    hooks_.send(model::cfgNightLine(on));
    mirrorStat([&](model::DeviceStat& s) { s.night = on; });
}

void AppModel::setNightWindow(int start, int end) {
    hooks_.send(model::cfgWindowLine(start, end));
    // Both ends change in one edit, so the views get a single signal and never see a new start
    // with an old end.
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

// Takes in one round of figures: the figures first, then the connections derived from them, then
// the end of a connection attempt, and last the twin and the notices. The show switches come as
// arguments beside the snapshot, and the connections follow those, not the fields `showClaude_`
// and `showOpenAI_`.
void AppModel::applyUsage(const model::UsageSnapshot& snapshot, const std::string& claudeReason,
                          bool claudeLive, bool codexSignedIn, bool showClaude, bool showOpenAI) {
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
    // Renewed and announced on each call, even when no figure changed, because it tells when the
    // last round came in.
    lastUsage_ = hooks_.now ? hooks_.now() : 0;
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

    // An attempt ends only when the provider being connected has figures; figures from the other
    // one leave it running. The test reads `claudeConn_`, so it has to follow the update above.
    if (connecting_ == model::Provider::claude && claudeConn_.hasFigures()) {
        setConnecting(std::nullopt);
    }
    if (connecting_ == model::Provider::openai && openaiConn_.hasFigures()) {
        setConnecting(std::nullopt);
    }
    if (twin_ != nullptr) {
        // The twin gets each snapshot, changed or not.
        twin_->pushUsage(snapshot);
    }
    watchForNotices(claudeLive, showClaude, showOpenAI);
}

void AppModel::clearDevice() {
    // The last status is kept: `stat` is not reset, so a view still finds the old readings and has
    // to look at "connected" to know that they are old.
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

// Every change of `device_` in this code goes through here. An equal state is dropped without a
// signal, so repeated identical reports cost the views nothing.
void AppModel::storeDevice(model::DeviceInfo next) {
    if (next == device_) {
        return;
    }
    // Has to run before the move below, while `device_` still holds the old state.
    const bool tellTwin = twinCares(device_, next);
    device_ = std::move(next);
    emit deviceChanged();
    if (tellTwin && twin_ != nullptr) {
        twin_->pushDevice(device_);
    }
}

std::optional<MenuFigure> AppModel::menuWindow() const {
    // The `app::` is needed: inside the class the plain name finds this member, which hides the
    // free function.
    return app::menuWindow(menuNumber_, claude_, openai_, showClaude_, showOpenAI_);
}

QVariant AppModel::claudeVariant() const {
    return usageVariant(claude_);
}
QVariant AppModel::openaiVariant() const {
    return usageVariant(openai_);
}
QVariant AppModel::claudeConnVariant() const {
    return connectionVariant(claudeConn_);
}
QVariant AppModel::openaiConnVariant() const {
    return connectionVariant(openaiConn_);
}
QVariant AppModel::lastUsageVariant() const {
    return optionalDouble(lastUsage_);
}

// Missing texts and times appear as invalid entries, but without a status the "stat" key is left
// out altogether.
QVariant AppModel::deviceVariant() const {
    QVariantMap map{
        {QStringLiteral("connected"), device_.connected},
        {QStringLiteral("answering"), device_.answering},
        {QStringLiteral("port"), device_.port ? QVariant(qs(*device_.port)) : QVariant()},
        {QStringLiteral("firmware"),
         device_.firmware ? QVariant(qs(*device_.firmware)) : QVariant()},
        {QStringLiteral("hasBattery"), device_.hasBattery},
        {QStringLiteral("lastReply"), optionalDouble(device_.lastReply)},
    };
    if (device_.stat) {
        const auto& s = *device_.stat;
        // "hasBattery" appears twice: this one comes from the status, the outer one from the
        // device record, which `clearDevice` resets.
        map.insert(
            QStringLiteral("stat"),
            QVariantMap{
                {QStringLiteral("hasBattery"), s.hasBattery},
                {QStringLiteral("pct"), s.pct},
                {QStringLiteral("charging"), s.charging},
                {QStringLiteral("usb"), s.usb},
                {QStringLiteral("full"), s.full},
                {QStringLiteral("hours"), s.hours},
                {QStringLiteral("health"), static_cast<qlonglong>(s.health)},
                {QStringLiteral("cycles"), s.cycles},
                {QStringLiteral("bright"), static_cast<qlonglong>(s.bright)},
                {QStringLiteral("night"), s.night},
                {QStringLiteral("nightStart"), static_cast<qlonglong>(s.nightStart)},
                {QStringLiteral("nightEnd"), static_cast<qlonglong>(s.nightEnd)},
                {QStringLiteral("sound"), s.sound},
                {QStringLiteral("personality"), static_cast<qlonglong>(s.personality)},
                {QStringLiteral("standby"), static_cast<qlonglong>(s.standby)},
                {QStringLiteral("screen"), qs(s.screen)},
                {QStringLiteral("mood"), qs(s.mood)},
                {QStringLiteral("faceDown"), s.faceDown ? QVariant(*s.faceDown) : QVariant()},
                {QStringLiteral("board"), s.board ? QVariant(qs(*s.board)) : QVariant()},
            });
    }
    return map;
}

QString AppModel::connectingText() const {
    // An empty text means that no connection attempt is running.
    return connecting_ ? qs(model::rawValue(*connecting_)) : QString();
}

QVariant AppModel::updateVariant() const {
    if (!update_) {
        return {};
    }
    return QVariantMap{{QStringLiteral("version"), qs(update_->version)},
                       {QStringLiteral("url"), qs(update_->url)},
                       {QStringLiteral("notes"), qs(update_->notes)}};
}

QString AppModel::editionText() const {
    return qs(rawValue(edition_));
}
QString AppModel::frontText() const {
    return qs(rawValue(front_));
}
QString AppModel::backText() const {
    return back_ ? qs(rawValue(*back_)) : QStringLiteral("match");
}
QString AppModel::menuShowsText() const {
    return qs(rawValue(menuShows_));
}
QString AppModel::menuNumberText() const {
    return qs(rawValue(menuNumber_));
}

// Unknown texts from a view are ignored rather than stored.
void AppModel::setEditionText(const QString& raw) {
    if (const auto v = editionFrom(raw.toStdString())) {
        setEdition(*v);
    }
}
void AppModel::setFrontText(const QString& raw) {
    if (const auto v = caseColorFrom(raw.toStdString())) {
        setFront(*v);
    }
}
void AppModel::setBackText(const QString& raw) {
    // "match" is no colour name here but stands for no colour of its own, so it is handled first.
    // An unknown text leaves `back_` alone, whereas the constructor turns an unknown saved text
    // into graphite.
    if (raw == QStringLiteral("match")) {
        setBack(std::nullopt);
    } else if (const auto v = caseColorFrom(raw.toStdString())) {
        setBack(*v);
    }
}
void AppModel::setMenuShowsText(const QString& raw) {
    if (const auto v = menuShowsFrom(raw.toStdString())) {
        setMenuShows(*v);
    }
}
void AppModel::setMenuNumberText(const QString& raw) {
    if (const auto v = menuNumberFrom(raw.toStdString())) {
        setMenuNumber(*v);
    }
}

}  // namespace nuvro::app
