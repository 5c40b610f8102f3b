#include "ui/twin/twin_hub.h"

#include "model/json_parse.h"
#include "model/unicode_text.h"
#include "model/wire.h"

#include <QQmlEngine>
#include <QVariant>

#include <algorithm>

namespace nuvro::ui {
namespace {

constexpr const char* kHubProperty = "nuvroTwinHub";
// Page errors are short sentences; a longer one is cut, and only so many different ones are
// logged, so pages cannot flood the log.
constexpr std::size_t kMaxErrorCharacters = 300;
constexpr std::size_t kMaxLoggedErrors = 32;

std::string boolText(bool value) {
    return value ? "true" : "false";
}

std::string lineCall(const std::string& line) {
    return "twin.line(" + jsString(line) + ")";
}

// A gesture from a page becomes a device command: only a plain lower-case word may, so a page can
// never add a second command or reach another line type.
bool isGestureName(const std::string& name) {
    return !name.empty() && name.size() <= 32 &&
           std::all_of(name.begin(), name.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; });
}

}  // namespace

TwinHub::TwinHub(TwinPageMaker maker, TwinHubHooks hooks)
    : maker_(std::move(maker)), hooks_(std::move(hooks)) {}

std::shared_ptr<TwinPage> TwinHub::makeView(const TwinOptions& options, QObject& host) {
    if (!maker_) {
        return nullptr;
    }
    auto page = maker_(host);
    if (!page) {
        return nullptr;
    }
    // The options travel with the page's own entry, so a later page can never inherit them.
    views_.push_back({page, options});
    page->load(twinURL(look_, options));
    return page;
}

std::vector<std::shared_ptr<TwinPage>> TwinHub::livePages() {
    std::erase_if(views_, [](const Live& live) { return live.page.expired(); });
    std::vector<std::shared_ptr<TwinPage>> pages;
    pages.reserve(views_.size());
    for (const Live& live : views_) {
        if (auto page = live.page.lock()) {
            pages.push_back(std::move(page));
        }
    }
    return pages;
}

void TwinHub::evalAll(const std::string& script) {
    // A page that is still loading has no `twin` yet: the call is dropped and the replay on
    // "ready" makes up for it.
    const std::string guarded = "window.twin && (" + script + ")";
    for (const auto& page : livePages()) {
        page->run(guarded);
    }
}

void TwinHub::applyEdition(app::Edition edition) {
    look_.edition = edition;
    livePages();
    for (const Live& live : views_) {
        if (auto page = live.page.lock()) {
            page->load(twinURL(look_, live.options));
        }
    }
}

void TwinHub::applyColors(app::CaseColor front, std::optional<app::CaseColor> back) {
    look_.front = front;
    look_.back = back;
    evalAll("twin.look(" + jsString(app::rawValue(front)) + ", " +
            jsString(app::rawValue(look_.backOrFront())) + ")");
}

void TwinHub::pushUsage(const model::UsageSnapshot& snapshot) {
    std::map<std::string, std::string> lines;
    if (snapshot.claude) {
        lines["claude"] = model::usageLine(*snapshot.claude, "claude");
        if (snapshot.claude->plan) {
            lines["plan"] = model::planLine(*snapshot.claude->plan);
        }
    }
    if (snapshot.openai) {
        lines["openai"] = model::usageLine(*snapshot.openai, "openai");
    }
    lines["sess"] = model::sessLine(snapshot.sessions);
    // Keys this snapshot lacks keep their last line: a provider switched off still shows its last
    // figures on the twin.
    for (auto& [key, line] : lines) {
        auto& last = lines_[key];
        if (last != line) {
            last = line;
            evalAll(lineCall(line));
        }
    }
}

std::string TwinHub::powerCall(const Power& power) {
    return "twin.power(" + boolText(power.hasBattery) + ", " + twinNumber(power.pct) + ", " +
           boolText(power.charging) + ", " + boolText(power.usb) + ")";
}

void TwinHub::pushDevice(const model::DeviceInfo& device) {
    if (!device.stat) {
        return;
    }
    const model::DeviceStat& stat = *device.stat;
    power_ = {stat.hasBattery, stat.pct, stat.charging, stat.usb};
    evalAll(powerCall(power_));
    const std::string mood = device.connected && !stat.mood.empty() ? stat.mood : "auto";
    if (mood != lastMood_) {
        lastMood_ = mood;
        evalAll(lineCall("mood " + mood));
    }
}

void TwinHub::playGesture(const std::string& name) {
    evalAll("twin.gesture(" + jsString(name) + ")");
}

void TwinHub::replay(TwinPage& page) const {
    std::string script;
    for (const auto& [key, line] : lines_) {
        script += lineCall(line) + ";";
    }
    script += powerCall(power_) + ";";
    if (!lastMood_.empty() && lastMood_ != "auto") {
        script += lineCall("mood " + lastMood_) + ";";
    }
    page.run("window.twin && (function(){" + script + "})()");
}

void TwinHub::receive(TwinPage& page, std::string_view message) {
    if (message.size() > kMaxMessageBytes) {
        return;
    }
    const auto body = model::parseJSON(message);
    if (!body || !body->is_object()) {
        return;
    }
    const auto type = body->find("type");
    if (type == body->end() || !type->is_string()) {
        return;
    }
    const auto& kind = type->get_ref<const std::string&>();
    if (kind == "ready") {
        replay(page);
    } else if (kind == "tap") {
        const auto gesture = body->find("gesture");
        if (gesture != body->end() && gesture->is_string()) {
            const auto& name = gesture->get_ref<const std::string&>();
            if (isGestureName(name) && hooks_.answering && hooks_.answering() && hooks_.send) {
                hooks_.send(model::gestureCommand(name));
            }
        }
    } else if (kind == "error") {
        const auto text = body->find("message");
        const std::string said =
            text != body->end() && text->is_string() ? text->get<std::string>() : std::string("?");
        std::string line =
            "3D NUVRO: " +
            model::escapeControls(std::string(model::firstCharacters(said, kMaxErrorCharacters)));
        // Every new page without WebGL says the same: the log hears it once.
        if (hooks_.log && !loggedErrors_.contains(line) &&
            loggedErrors_.size() < kMaxLoggedErrors) {
            loggedErrors_.insert(line);
            hooks_.log(line);
        }
    }
    page.said(kind);
}

void TwinHub::attach(QQmlEngine& engine) {
    engine.setProperty(kHubProperty, QVariant::fromValue(this));
}

TwinHub* TwinHub::of(const QQmlEngine* engine) {
    if (engine == nullptr) {
        return nullptr;
    }
    return engine->property(kHubProperty).value<TwinHub*>();
}

}  // namespace nuvro::ui
