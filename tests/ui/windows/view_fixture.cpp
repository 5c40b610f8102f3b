/*
 * Builds a real model and app for view tests, with the system around them replaced by hooks that
 * discard, record or answer from the fixture's own state. Time is fixed at `kNow`, so ages and
 * reset times come out the same on each run. A test binds a view before loading it; usage and
 * device changes then go through the model, as `publishUsage`, `plugDevice` and `unplugDevice` do,
 * and reach the view from there.
 */
#include "view_fixture.h"

#include "link/engine_hooks.h"
#include "quick_render.h"

#include <QQuickItem>

#include <nlohmann/json.hpp>

namespace nuvro::ui::testing {

model::ProviderUsage ViewFixture::usage(std::optional<double> five, std::optional<double> week,
                                        std::optional<std::string> plan) {
    model::ProviderUsage u;
    u.five.pct = five;
    // 7500 seconds ahead, or 2 h 5 min. The resets are set even when the percentage is absent.
    u.five.reset = ViewFixture::kNow + 2 * 3600 + 5 * 60;
    u.week.pct = week;
    u.week.reset = ViewFixture::kNow + 3 * 86400;
    u.plan = std::move(plan);
    return u;
}

ViewFixture::ViewFixture(const HooksEdit& editHooks) : settings_(dir_ / "settings.json") {
    app::AppModelHooks hooks;
    hooks.send = [](const std::string&) {};
    hooks.refresh = [](bool) {};
    hooks.setLoginItem = [this](bool on) {
        // A set error is returned and the state kept; no error means the change was accepted.
        if (!loginError_) {
            loginEnabled_ = on;
        }
        return loginError_;
    };
    hooks.loginItemEnabled = [this] { return loginEnabled_; };
    hooks.log = [](const std::string&) {};
    hooks.now = [] { return kNow; };
    hooks.openUrl = [this](const std::string& url) { calls_.push_back("open " + url); };
    // Runs after the defaults are set and before the model receives them, so a test can replace
    // single hooks.
    if (editHooks) {
        editHooks(hooks);
    }
    model_ = std::make_unique<app::AppModel>(settings_, hooks);
    model_->tickNow();

    app_ = std::make_unique<app::App>(*model_, router_);
    app_->popover()->setHooks({
        .settings = [this] { calls_.emplace_back("settings"); },
        .help = [this] { calls_.emplace_back("help"); },
        .quit = [this] { calls_.emplace_back("quit"); },
        .connect =
            [this](model::Provider p) {
                calls_.push_back("connect " + std::string(model::rawValue(p)));
            },
    });
}

void ViewFixture::bind(QuickRender& view) {
    app_->attach(*view.engine());
}

void ViewFixture::publishUsage(std::optional<double> claudeFive, std::optional<double> claudeWeek,
                               std::optional<double> openaiFive, std::optional<double> openaiWeek,
                               const std::string& claudePlan) {
    std::optional<model::ProviderUsage> claude;
    std::optional<model::ProviderUsage> openai;
    // One figure is enough for a provider to exist; with neither it stays absent, as opposed to
    // being present at 0 %.
    if (claudeFive || claudeWeek) {
        claude = usage(claudeFive, claudeWeek, claudePlan);
    }
    if (openaiFive || openaiWeek) {
        openai = usage(openaiFive, openaiWeek, "plus");
    }
    publish(std::move(claude), std::move(openai));
}

void ViewFixture::publish(std::optional<model::ProviderUsage> claude,
                          std::optional<model::ProviderUsage> openai) {
    model::UsageSnapshot snapshot;
    snapshot.claude = std::move(claude);
    snapshot.openai = std::move(openai);
    // Raised on each publish, so no two snapshots of a fixture share a version.
    snapshot.version = ++version_;
    // Presence is read from the snapshot because a moved-from optional still reports a value.
    model_->applyUsage(snapshot, snapshot.claude ? "live" : "no sign-in",
                       snapshot.claude.has_value(), snapshot.openai.has_value(),
                       model_->showClaude(), model_->showOpenAI());
}

void ViewFixture::plugDevice(const std::string& screen, const std::string& mood, double battery,
                             bool charging) {
    // Connection, greeting, then status: the port is opened before the device reports anything.
    model_->updateDevice(link::DeviceEdit::opened("/dev/ttyACM0"));
    model_->updateDevice(link::DeviceEdit::hello("1.4.2", true, kNow - 42));
    nlohmann::json status = {
        {"t", "st"}, {"bat", 1},         {"pct", battery}, {"chg", charging ? 1 : 0},
        {"full", 0}, {"screen", screen}, {"mood", mood}};
    model_->updateDevice(link::DeviceEdit::status(status, kNow - 42));
}

void ViewFixture::unplugDevice() {
    model_->updateDevice(link::DeviceEdit::ended());
}

}  // namespace nuvro::ui::testing
