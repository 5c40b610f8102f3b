/*
 * Draws web pages in a separate helper process and brings their frames back as images.
 * `twinHelper` returns a maker whose one `TwinHelper` serves all its pages: each `HelperPage`
 * sends commands as single lines of JSON tagged with its id, and replies are routed back by that
 * id. Pixels travel apart, in one shared memory segment per open page. The process starts when a
 * page opens and is stopped once no page has been shown for the linger time; its end closes the
 * pages, which can open again later.
 */
#include "ui/twin/twin_helper.h"

#include "model/json_parse.h"
#include "platform/program_path.h"
#include "ui/twin/shared_frame.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace nuvro::ui {

/// One twin page, as the view and the hub see it, drawn by the helper.
class HelperPage final : public TwinPage {
public:
    HelperPage(TwinHelper& helper, int id, QQuickItem& host)
        : helper_(&helper), id_(id), host_(&host) {
        resized_[0] =
            QObject::connect(&host, &QQuickItem::widthChanged, &helper, [this] { resize(); });
        resized_[1] =
            QObject::connect(&host, &QQuickItem::heightChanged, &helper, [this] { resize(); });
    }
    ~HelperPage() override {
        // The connections belong to the helper, which can outlive this page; left in place, a
        // resize would call into a destroyed object.
        for (const auto& connection : resized_) {
            QObject::disconnect(connection);
        }
        if (helper_) {
            helper_->forget(id_);
        }
    }
    HelperPage(const HelperPage&) = delete;
    HelperPage& operator=(const HelperPage&) = delete;

    int id() const { return id_; }
    bool shown() const { return shown_; }
    bool isOpen() const { return open_; }

    // An open page loads in place and a shown one opens now; a hidden, closed page only keeps the
    // address until it is shown.
    void load(const std::string& url) override {
        url_ = url;
        if (onLive) {
            onLive(false);
        }
        if (open_) {
            send({{"op", "load"}, {"url", url_}});
        } else if (shown_) {
            openNow();
        }
    }

    void run(const std::string& script) override {
        // A script for a page that is not open is dropped, not queued.
        if (open_) {
            send({{"op", "run"}, {"script", script}});
        }
    }

    void setShown(bool shown) override {
        if (shown_ == shown) {
            return;
        }
        shown_ = shown;
        if (open_) {
            send({{"op", "shown"}, {"on", shown}});
        } else if (shown_) {
            openNow();
        }
        // Told last, so that the helper counts this page's new state.
        if (helper_) {
            helper_->shownChanged();
        }
    }

    QImage frame() const override { return frame_; }

    void click(double x, double y) override {
        if (open_) {
            send({{"op", "click"}, {"x", x}, {"y", y}});
        }
    }

    /// The helper ended (or is ending): a later show opens the page anew.
    void closed() {
        // The address, the shown flag and the last frame are kept, so the page can open again and
        // `frame` still has a picture.
        open_ = false;
        frameMemory_.reset();
    }

    /// What the helper said about this page.
    void take(const nlohmann::json& message) {
        // One message is handled as one kind, the first that matches in this order.
        if (message.contains("mapped") && frameMemory_) {
            frameMemory_->unlinkName();  // both ends hold it now: no name left behind
        } else if (const auto frame = message.find("frame");
                   frame != message.end() && frame->is_object()) {
            takeFrame(*frame);
        } else if (const auto text = message.find("message");
                   text != message.end() && text->is_string() && helper_) {
            helper_->hub_.receive(*this, text->get_ref<const std::string&>());
        } else if (const auto why = message.find("failed");
                   why != message.end() && why->is_string()) {
            if (helper_) {
                helper_->fail(why->get<std::string>());
            }
            if (onLive) {
                onLive(false);
            }
        }
    }

    void openNow() {
        // Without an address or a host there is nothing to draw, and the page stays closed.
        if (!helper_ || url_.empty() || !host_) {
            return;
        }
        // Sized for the largest frame allowed, so a resize never needs another segment.
        frameMemory_ = SharedFrame::create(SharedFrame::capacityFor(TwinHelper::kMaxSide));
        if (!frameMemory_) {
            helper_->fail("no shared memory for its frames");
            return;
        }
        open_ = true;
        const auto [w, h] = pixels();
        // Starts the process when needed; this comes before the "open" command because `send`
        // drops messages while nothing runs.
        helper_->opened();
        send({{"op", "open"},
              {"shm", frameMemory_->name()},
              {"capacity", frameMemory_->capacity()},
              {"w", w},
              {"h", h},
              {"url", url_}});
        if (!shown_) {
            send({{"op", "shown"}, {"on", false}});
        }
    }

private:
    void send(nlohmann::json message) {
        if (helper_) {
            // The id is added here, so callers give only the command and its values.
            message["id"] = id_;
            helper_->send(message);
        }
    }

    // The view's size in device pixels, within the frame's bounds.
    std::pair<int, int> pixels() const {
        if (!host_) {
            return {1, 1};
        }
        const double dpr =
            host_->window() != nullptr ? host_->window()->effectiveDevicePixelRatio() : 1.0;
        // 150.5 points at a ratio of 1.5 are 225.75, rounded to 226 pixels; a width of 0 becomes
        // 1.
        const auto side = [&](double points) {
            return std::clamp(static_cast<int>(std::lround(points * dpr)), 1, TwinHelper::kMaxSide);
        };
        return {side(host_->width()), side(host_->height())};
    }

    void resize() {
        // A closed page needs no message, since `openNow` reads the size afresh.
        if (open_) {
            const auto [w, h] = pixels();
            send({{"op", "resize"}, {"w", w}, {"h", h}});
        }
    }

    void takeFrame(const nlohmann::json& frame) {
        const auto w = frame.value("w", 0);
        const auto h = frame.value("h", 0);
        // The size comes from the other process. A side past `kMaxSide` could read beyond the
        // segment, and a missing one reads as 0; both are ignored.
        if (!frameMemory_ || w <= 0 || h <= 0 || w > TwinHelper::kMaxSide ||
            h > TwinHelper::kMaxSide) {
            return;
        }
        // This image only wraps the shared memory: a row of 300 pixels takes 1200 bytes, with no
        // padding.
        const QImage shared(static_cast<const uchar*>(frameMemory_->data()), w, h, w * 4,
                            QImage::Format_RGBA8888_Premultiplied);
        // The copy must come before the "ack", after which the helper may overwrite the memory.
        frame_ = shared.copy();
        // The helper writes the next frame only once this one is copied out.
        send({{"op", "ack"}});
        if (onFrame) {
            onFrame();
        }
    }

    // Turns null when the helper is destroyed, so a page that outlives it stops sending.
    QPointer<TwinHelper> helper_;
    int id_;
    QMetaObject::Connection resized_[2];
    QPointer<QQuickItem> host_;
    std::string url_;
    bool shown_ = true;  // a view asks for its page when it shows
    bool open_ = false;
    std::unique_ptr<SharedFrame> frameMemory_;
    QImage frame_;
};

// Only wires up timers and signals; the process starts when the first page opens.
TwinHelper::TwinHelper(TwinHub& hub, std::filesystem::path program, Log log)
    : hub_(hub), program_(std::move(program)), log_(std::move(log)) {
    linger_.setSingleShot(true);
    linger_.setInterval(kLingerMs);
    connect(&linger_, &QTimer::timeout, this, &TwinHelper::stop);
    kill_.setSingleShot(true);
    kill_.setInterval(3000);
    connect(&kill_, &QTimer::timeout, this, &TwinHelper::killGroup);
    // The child leads its own group (see `setpgid` below), so its process id is also the group's
    // id.
    connect(&process_, &QProcess::started, this, [this] { group_ = process_.processId(); });
    connect(&process_, &QProcess::readyReadStandardOutput, this, &TwinHelper::readLines);
    connect(&process_, &QProcess::finished, this, &TwinHelper::ended);
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // `QProcess` sends no `finished` when a start fails, so `ended` is called by hand. The
        // failure is reported first because only the first one is logged, and this text says more
        // than "its helper stopped".
        if (error == QProcess::FailedToStart) {
            fail("its helper did not start: " + process_.errorString().toStdString());
            ended();
        }
    });
    // A group of its own, so the web engine's processes go with it whatever happens.
    process_.setChildProcessModifier([] { ::setpgid(0, 0); });
    process_.setStandardErrorFile(QProcess::nullDevice());
}

TwinHelper::~TwinHelper() {
    // Closed first, so that an end noticed during the waits below does not count as a failure.
    for (auto& [id, page] : pages_) {
        page->closed();
    }
    if (running()) {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(1000)) {
            killGroup();
            process_.waitForFinished(1000);
        }
    }
    killGroup();
}

// The caller owns the page; `pages_` keeps a plain pointer, which the page's destructor removes
// through `forget`. Nothing starts until the page is given an address.
std::shared_ptr<TwinPage> TwinHelper::open(QQuickItem& host) {
    const int id = nextId_++;
    auto page = std::make_shared<HelperPage>(*this, id, host);
    pages_[id] = page.get();
    linger_.stop();
    return page;
}

void TwinHelper::start() {
    // Half a line left by the last process must not run into the first line of the new one.
    pending_.clear();
    stopping_ = false;
    process_.setProgram(QString::fromStdString(program_.string()));
    process_.start(QIODevice::ReadWrite);
    emit runningChanged();
}

void TwinHelper::stop() {
    for (auto& [id, page] : pages_) {
        if (page->shown()) {
            return;  // shown again meanwhile
        }
    }
    for (auto& [id, page] : pages_) {
        page->closed();
        if (page->onLive) {
            page->onLive(false);
        }
    }
    if (running()) {
        // The end of its input ends the helper; whatever is left of it goes a little later.
        stopping_ = true;
        // The kill timer gives the helper three seconds to end by itself.
        process_.closeWriteChannel();
        kill_.start();
    }
}

void TwinHelper::opened() {
    linger_.stop();
    if (!running()) {
        start();
    }
}

void TwinHelper::forget(int id) {
    const auto found = pages_.find(id);
    if (found == pages_.end()) {
        return;
    }
    if (found->second->isOpen()) {
        send({{"op", "close"}, {"id", id}});
    }
    // Erased before `shownChanged`, which would otherwise count the page being destroyed as still
    // shown.
    pages_.erase(found);
    shownChanged();
}

void TwinHelper::shownChanged() {
    const bool anyShown =
        std::any_of(pages_.begin(), pages_.end(), [](const auto& p) { return p.second->shown(); });
    if (anyShown) {
        linger_.stop();
    } else if (running() && !linger_.isActive()) {
        linger_.start();
    }
}

void TwinHelper::send(const nlohmann::json& message) {
    if (!running()) {
        return;
    }
    // Line breaks inside strings are escaped, so the one added here is the only one and marks the
    // end of the message. Invalid UTF-8 is replaced instead of throwing.
    const std::string line =
        message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    process_.write(line.data(), static_cast<qint64>(line.size()));
}

void TwinHelper::readLines() {
    pending_ += process_.readAllStandardOutput().toStdString();
    std::size_t start = 0;
    // A read can end anywhere: two lines and a half give two calls to `take`, and the half waits
    // in `pending_` for the rest.
    for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos;
         start = end + 1) {
        take(pending_.substr(start, end - start));
    }
    pending_.erase(0, start);
    // Checked after the whole lines are taken out, so it limits the unfinished rest and keeps a
    // missing line break from filling memory.
    if (pending_.size() > kMaxLineBytes) {
        fail("its helper sent a line longer than " + std::to_string(kMaxLineBytes) + " bytes");
        pending_.clear();
        stop();
        // `stop` returns early while a page is shown, so the kill is what ends the helper then.
        killGroup();
    }
}

void TwinHelper::take(const std::string& line) {
    const auto message = model::parseJSON(line);
    if (!message || !message->is_object()) {
        return;
    }
    const auto id = message->find("id");
    if (id == message->end() || !id->is_number_integer()) {
        return;
    }
    // Replies for a page already forgotten can still arrive, and are ignored.
    if (const auto page = pages_.find(id->get<int>()); page != pages_.end()) {
        page->second->take(*message);
    }
}

// Runs after each end, wanted or not. Following an unexpected one, pages stay closed until they
// are loaded or shown again.
void TwinHelper::ended() {
    kill_.stop();
    // Chromium's processes end with their browser; anything left of the group goes now.
    killGroup();
    const bool stopping = std::exchange(stopping_, false);
    std::vector<HelperPage*> reopen;
    bool wanted = false;
    for (auto& [id, page] : pages_) {
        // Read before `closed` clears the flag.
        wanted = wanted || page->isOpen();
        if (stopping && page->shown()) {
            reopen.push_back(page);  // shown again while the helper was ending
        }
        page->closed();
        if (page->onLive) {
            page->onLive(false);
        }
    }
    if (wanted && !stopping) {
        fail("its helper stopped");
    }
    emit runningChanged();
    // Done after the loop, once every page is closed and the old state is cleared, because the
    // first `openNow` starts a new process.
    for (HelperPage* page : reopen) {
        page->openNow();
    }
}

void TwinHelper::killGroup() {
    // A negative id signals the whole group. Zero must be kept out, as it would signal this
    // program's own group.
    if (group_ > 0) {
        ::kill(static_cast<pid_t>(-group_), SIGKILL);
    }
    if (!running()) {
        group_ = 0;  // nothing of it is left to name the group
    }
}

void TwinHelper::fail(const std::string& why) {
    // Only the first failure in this object's life is logged; later ones are silent.
    if (!failureLogged_ && log_) {
        failureLogged_ = true;
        log_(std::string(kTwinCannotShow) + why);
    }
}

// Returns null, with the reason logged, when the web engine is refused or the program is missing.
TwinPageMaker twinHelper(TwinHub& hub, TwinHelper::Log log) {
    if (const auto refusal = twinWebEngineRefusal()) {
        log(std::string(kTwinCannotShow) + *refusal);
        return nullptr;
    }
    const auto program = platform::programBeside(platform::kTwinProgram);
    if (!program) {
        log(std::string(kTwinCannotShow) + platform::kTwinProgram + " is not installed");
        return nullptr;
    }
    auto helper = std::make_shared<TwinHelper>(hub, *program, std::move(log));
    // The maker and its copies keep the helper alive; the pages do not. A host that is not a
    // `QQuickItem` gets no page.
    return [helper](QObject& host) -> std::shared_ptr<TwinPage> {
        auto* item = qobject_cast<QQuickItem*>(&host);
        return item != nullptr ? helper->open(*item) : nullptr;
    };
}

}  // namespace nuvro::ui
