#pragma once

#include "ui/twin/twin_hub.h"

#include <QObject>
#include <QProcess>
#include <QTimer>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QQuickItem;

namespace nuvro::ui {

class HelperPage;

/// The twin pages of this process, drawn by a helper program (`nuvro-link-twin`, see
/// `TwinHost`): it is started when a twin first shows and ended `lingerMs` after the last one
/// hid, so the web engine, its processes and its memory exist only while a twin is on screen (a
/// web engine in this process could never give them back). Each page's frames come back through
/// a shared memory segment of its own and the view paints them; a click on the view goes back to
/// the page. The two talk in JSON lines over the helper's standard input and output, read here
/// through the bounded JSON door.
///
/// Thread safety: main thread only.
class TwinHelper final : public QObject {
    Q_OBJECT

public:
    using Log = std::function<void(const std::string& line)>;

    static constexpr int kLingerMs = 30'000;
    /// The longest line the helper may send (a page's message, escaped); a longer one ends it.
    static constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;
    /// The largest frame side in pixels; a larger view is drawn at this size and scaled.
    static constexpr int kMaxSide = 1024;

    TwinHelper(TwinHub& hub, std::filesystem::path program, Log log);
    ~TwinHelper() override;
    TwinHelper(const TwinHelper&) = delete;
    TwinHelper& operator=(const TwinHelper&) = delete;

    /// A page for the view `host`, drawn by the helper (started now if it is not running).
    std::shared_ptr<TwinPage> open(QQuickItem& host);

    bool running() const { return process_.state() != QProcess::NotRunning; }
    /// The helper's process id while it runs, else 0.
    qint64 processId() const { return process_.processId(); }
    void setLingerMs(int ms) { linger_.setInterval(ms); }

signals:
    /// The helper program started or ended.
    void runningChanged();

private:
    friend class HelperPage;

    void send(const nlohmann::json& message);
    void start();
    void stop();
    void opened();
    void forget(int id);
    void shownChanged();
    void readLines();
    void take(const std::string& line);
    void ended();
    void fail(const std::string& why);
    /// Ends whatever is left of the helper's process group.
    void killGroup();

    TwinHub& hub_;
    std::filesystem::path program_;
    Log log_;
    bool failureLogged_ = false;
    QProcess process_;
    /// The helper's process group (its process id), while anything of it may be left.
    qint64 group_ = 0;
    /// Its input was closed to end it: a page shown meanwhile opens once it has gone.
    bool stopping_ = false;
    std::string pending_;
    QTimer linger_;
    QTimer kill_;
    int nextId_ = 1;
    std::map<int, HelperPage*> pages_;
};

/// What makes pages for the hub through the helper program beside this one, or null, after
/// logging why, when no twin can show (no helper, or Chromium's sandbox as root). Why a page
/// cannot show is logged once per run.
TwinPageMaker twinHelper(TwinHub& hub, TwinHelper::Log log);

}  // namespace nuvro::ui
