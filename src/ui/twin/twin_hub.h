#pragma once

#include "app/model/app_model.h"
#include "ui/twin/twin_texts.h"

#include <QImage>
#include <QMetaType>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QObject;
class QQmlEngine;

namespace nuvro::ui {

/// One web view showing the twin page, as the hub sees it. Implemented over QtWebEngine, and by
/// recording fakes in tests.
class TwinPage {
public:
    virtual ~TwinPage() = default;
    /// (Re)loads the page at `url`; the page posts "ready" once it can take calls.
    virtual void load(const std::string& url) = 0;
    /// Runs `script` in the page; its result and any error are dropped.
    virtual void run(const std::string& script) = 0;
    /// The page posted a well-formed message of this type, after the hub acted on it: "ready",
    /// "tap", "error", or "drawn", its first frame, which makes the page what the user sees.
    virtual void said(const std::string& type) {
        if (type == "drawn" && onLive) {
            onLive(true);
        }
    }

    /// The view's window showed (true) or hid (false). A hidden page stops drawing at once,
    /// though the view lets it go only a while later, in case it shows again.
    virtual void setShown(bool shown) { (void)shown; }

    /// For a page drawn in another process: its latest frame, which the view paints (premultiplied
    /// RGBA at the view's size in device pixels). Null for a page that is a view of its own.
    virtual QImage frame() const { return {}; }
    /// For a page drawn in another process: a click at (x, y), in the view's device pixels. A
    /// page that is a view of its own takes its clicks itself.
    virtual void click(double x, double y) {
        (void)x;
        (void)y;
    }
    /// Set by the view: a new `frame` is there.
    std::function<void()> onFrame;

    /// Set by the view that shows the page: true once the page has drawn, false when it failed
    /// (the view's placeholder then stays).
    std::function<void(bool live)> onLive;
};

/// What the hub reaches outside the pages.
struct TwinHubHooks {
    /// Queues a line for the device (the engine's outbox).
    std::function<void(std::string line)> send;
    /// The device answers in the current session.
    std::function<bool()> answering;
    std::function<void(const std::string& line)> log;
};

/// Makes the platform web view inside `host` (a QQuickItem) and reports the page's messages to
/// the hub; null when no web view can be made.
using TwinPageMaker = std::function<std::shared_ptr<TwinPage>(QObject& host)>;

/// The one bridge between the app and every live twin page: it makes the pages, pushes the app's
/// state into them as script calls (only what changed), replays that state when a page says it
/// is ready, and acts on what the pages post. It never changes app state; its only effects beyond
/// the pages are a gesture line for the device and a log line.
///
/// Pages are held weakly: a page lives as long as the view that shows it, and a page that is gone
/// is simply skipped. What the hub last pushed (lines, power, mood) is kept for the life of the
/// app, so a page made or reloaded at any time starts from the current state.
///
/// Thread safety: main thread only.
class TwinHub final : public app::TwinBridge {
public:
    /// The largest message a page may post, in bytes; larger ones are dropped unread.
    static constexpr std::size_t kMaxMessageBytes = std::size_t{64} * 1024;

    explicit TwinHub(TwinPageMaker maker, TwinHubHooks hooks = {});

    /// The engine and the model exist after the hub: the shell hands their hooks over at start.
    void setHooks(TwinHubHooks hooks) { hooks_ = std::move(hooks); }
    void setMaker(TwinPageMaker maker) { maker_ = std::move(maker); }

    /// The look every page is loaded with, from the settings at start.
    void setLook(const TwinLook& look) { look_ = look; }
    const TwinLook& look() const { return look_; }

    /// A new page in `host`, loaded with the twin URL for `options`; null when no page can be made
    /// (no web engine here). The caller owns the page.
    std::shared_ptr<TwinPage> makeView(const TwinOptions& options, QObject& host);

    // What the app model tells the twins.
    void applyEdition(app::Edition edition) override;
    void applyColors(app::CaseColor front, std::optional<app::CaseColor> back) override;
    void pushUsage(const model::UsageSnapshot& snapshot) override;
    void pushDevice(const model::DeviceInfo& device) override;
    void playGesture(const std::string& name) override;

    /// A message `page` posted: one JSON object text ("ready", "tap", "error"; other types are
    /// ignored, as is anything malformed or larger than `kMaxMessageBytes`). An error is logged
    /// the first time its text comes, from whichever page.
    void receive(TwinPage& page, std::string_view message);

    /// Lets every `TwinView` made by `engine` find this hub. The hub must outlive the engine.
    void attach(QQmlEngine& engine);
    /// The hub attached to `engine`, or null.
    static TwinHub* of(const QQmlEngine* engine);

private:
    struct Live {
        std::weak_ptr<TwinPage> page;
        TwinOptions options;
    };
    struct Power {
        bool hasBattery = false;
        double pct = 0;
        bool charging = false;
        bool usb = true;
    };

    /// Runs `script` in every live page whose `twin` object exists.
    void evalAll(const std::string& script);
    void replay(TwinPage& page) const;
    static std::string powerCall(const Power& power);
    std::vector<std::shared_ptr<TwinPage>> livePages();

    TwinPageMaker maker_;
    TwinHubHooks hooks_;
    TwinLook look_;
    std::vector<Live> views_;
    std::map<std::string, std::string> lines_;
    std::string lastMood_;
    Power power_;
    /// The error lines logged so far: each is logged once per run.
    std::set<std::string> loggedErrors_;
};

}  // namespace nuvro::ui

Q_DECLARE_METATYPE(nuvro::ui::TwinHub*)
