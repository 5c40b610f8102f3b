// The model's commands for the settings pages and the welcome window: device lines queued on the
// engine, and actions handed to the hooks the lifecycle fills.
#include "app/model/app_model.h"
#include "model/wire.h"
#include "support/callbacks.h"

#include <QUrl>

#include <array>
#include <random>

namespace nuvro::app {

// Queues the command for the device, then changes the same field in the model's own status through
// mirrorStat; the lambda touches `sound` alone.
void AppModel::setSound(bool on) {
    hooks_.send(model::soundCommand(on));
    mirrorStat([&](model::DeviceStat& s) { s.sound = on; });
}

// Draws one gesture and gives the same name to the device, the twin if there is one, and the
// caller. The generator is seeded once and shared by later calls without a lock, so calls must not
// overlap.
QString AppModel::sayHi() {
    static constexpr std::array<std::string_view, 4> kGestures = {"bounce", "wink", "wiggle",
                                                                  "nod"};
    static std::mt19937 random{std::random_device{}()};
    // Both bounds are inclusive: four gestures give 0 to 3, and without the -1 a draw could index
    // past the array.
    std::uniform_int_distribution<std::size_t> pick(0, kGestures.size() - 1);
    const std::string name(kGestures[pick(random)]);
    hooks_.send(model::gestureCommand(name));
    if (twin_ != nullptr) {
        twin_->playGesture(name);
    }
    return QString::fromStdString(name);
}

void AppModel::resendIcons() {
    hooks_.send(std::string(model::kIconsDirective));
}

void AppModel::restartDevice() {
    hooks_.send(std::string(model::kResetDirective));
}

void AppModel::connectProvider(model::Provider provider) {
    support::callIfSet(hooks_.connect, provider);
}

void AppModel::reconnectClaude() {
    support::callIfSet(hooks_.reconnectClaude);
}

void AppModel::checkForUpdate() {
    support::callIfSet(hooks_.checkForUpdate);
}

void AppModel::openMakerPage(std::string_view path) {
    // The path is appended to the host as it is, so without its leading slash "setup" would run
    // into the host name.
    if (hooks_.openUrl && hooks_.makerHost && path.starts_with('/')) {
        hooks_.openUrl(hooks_.makerHost() + std::string(path));
    }
}

void AppModel::openUpdate() {
    if (!update_ || !hooks_.openUrl) {
        return;
    }
    // The feed names the page; only a secure web page is opened from it.
    const QUrl url(QString::fromStdString(update_->url), QUrl::StrictMode);
    // The host check is needed besides isValid(), since a URL with a scheme but no host can still
    // parse as valid.
    if (url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty()) {
        hooks_.openUrl(update_->url);
    }
}

void AppModel::revealLog() {
    support::callIfSet(hooks_.revealLog);
}

bool AppModel::helperParked() const {
    return hooks_.helperParked ? hooks_.helperParked() : false;
}

bool AppModel::bringBackHelper() {
    support::callIfSet(hooks_.bringBackHelper);
    // Asks again after the hook has run, so true means the helper is still parked.
    return helperParked();
}

QString AppModel::makerDomain() const {
    if (!hooks_.makerHost) {
        return {};
    }
    // host() is empty for text without a scheme, so the hook has to give a full base URL for a
    // domain to appear here.
    return QUrl(QString::fromStdString(hooks_.makerHost())).host();
}

}  // namespace nuvro::app
