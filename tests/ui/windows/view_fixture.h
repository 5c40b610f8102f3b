#pragma once

#include "app/model/app_model.h"
#include "app/pages/app_object.h"
#include "support/settings_store.h"
#include "testing/temp_dir.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nuvro::ui::testing {

class QuickRender;

// What the views bind to, made for real: an AppModel over a settings file in a private folder
// and the app object over it, whose popover records each command. The clock stands still at
// `kNow` so countdowns and ages read the same on every run.
//
// Thread safety: main thread only.
class ViewFixture {
public:
    static constexpr double kNow = 1'750'000'000.0;

    /// Sets hooks of the model a test needs (the settings pages' actions) before the model is
    /// made; the fixture's own hooks are in place already and may be replaced.
    using HooksEdit = std::function<void(app::AppModelHooks&)>;
    explicit ViewFixture(const HooksEdit& editHooks = {});

    app::AppModel& model() { return *model_; }
    app::App& app() { return *app_; }
    app::SettingsRouter& router() { return router_; }
    support::SettingsStore& settings() { return settings_; }
    /// Makes the app object `App` in `view`'s QML; before `load`.
    void bind(QuickRender& view);
    /// "settings", "help", "quit", "open <url>", "connect claude", ... in call order.
    const std::vector<std::string>& calls() const { return calls_; }

    /// The next login-item change fails with this text (none: it succeeds).
    void failLoginItem(std::optional<std::string> error) { loginError_ = std::move(error); }

    /// A usage record with these percentages and plan, the 5-hour window resetting in 2 h 05 m
    /// and the weekly one in 3 days.
    static model::ProviderUsage usage(std::optional<double> five, std::optional<double> week,
                                      std::optional<std::string> plan = std::nullopt);
    /// Publishes these records as the engine would (absent: no figures from that provider).
    void publish(std::optional<model::ProviderUsage> claude,
                 std::optional<model::ProviderUsage> openai);
    /// `publish` with a record for each provider that has a percentage.
    void publishUsage(std::optional<double> claudeFive, std::optional<double> claudeWeek,
                      std::optional<double> openaiFive, std::optional<double> openaiWeek,
                      const std::string& claudePlan = "MAX 20X");

    /// The device plugged in and greeted (firmware "1.4.2", battery), with a status saying
    /// `screen` and `mood`, its battery at `battery` percent, charging or not.
    void plugDevice(const std::string& screen = "face", const std::string& mood = "happy",
                    double battery = 76, bool charging = false);
    /// The link to the device ended; what it last reported stays known.
    void unplugDevice();

private:
    nuvro::testing::TempDir dir_;
    support::SettingsStore settings_;
    bool loginEnabled_ = false;
    std::optional<std::string> loginError_;
    std::vector<std::string> calls_;
    std::int64_t version_ = 0;
    std::unique_ptr<app::AppModel> model_;
    app::SettingsRouter router_;
    std::unique_ptr<app::App> app_;
};

}  // namespace nuvro::ui::testing
