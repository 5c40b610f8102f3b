#pragma once

#include "statusline/status_line.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace nuvro::app {

/// What the running copy does for the requests of its command channel.
struct CommandHandlers {
    /// "reopen": show the app (a second desktop copy asks this before it quits).
    std::function<void()> reopen;
    /// The status report as one JSON line, without the line feed.
    std::function<std::string()> status;
    /// "refresh": poll the usage sources now.
    std::function<void()> refresh;
    /// "claude-figures ...": Claude Code's status-line command handed over Claude's figures.
    std::function<void(const statusline::Figures&)> claudeFigures;
    /// "hand-over": a copy of the app that is starting found this one holding the lock. Set
    /// only by a copy that gives way (the demo): the request is answered "ok" first, and the
    /// handler must not destroy the channel from within the call. Unset, the request closes the
    /// connection like any other the channel does not serve.
    std::function<void()> handOver;
    /// One line for the activity log (the channel lost its socket and listens again).
    std::function<void(const std::string&)> log;
};

/// How other processes of this user talk to the running copy: a local socket
/// "nuvro-link.socket" in the runtime folder (the folder of the single-instance lock), reachable
/// by this user only. Each request is one line of at most `kMaxRequest` bytes: "reopen",
/// "refresh" (answered "ok"), "claude-figures" with four fields (`statusline::figuresRequest`;
/// answered "ok"), "status" (answered with the report line, then closed), "watch" (the report
/// line now, then a line whenever it changes, until the client goes) and "hand-over" (answered
/// "ok" by a copy that then lets go of the channel and the lock). A request other than "reopen"
/// whose handler is unset, anything else, or a longer line, closes the connection. At most
/// `kMaxWatchers` watch at once (one more is answered "busy" and closed); a watcher that leaves
/// more than `kMaxUnread` bytes unread is dropped. No client can exhaust it: at most
/// `kMaxConnections` are open at once (newer ones are closed at once), a connection that has not
/// sent its request within `kRequestMs` is closed, and should the socket ever stop listening (its
/// file removed, or the system refusing a connection for want of descriptors, which makes Qt close
/// it) the channel says so in the log and listens again within `kRelistenMs`.
///
/// Thread safety: main thread only.
class CommandChannel final : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kMaxRequest = 64;
    static constexpr std::size_t kMaxWatchers = 16;
    static constexpr qint64 kMaxUnread = 1 << 20;
    /// Bursts of changes within this many milliseconds make one line.
    static constexpr int kCoalesceMs = 50;
    static constexpr std::size_t kMaxConnections = 32;
    static constexpr int kRequestMs = 2000;
    static constexpr int kRelistenMs = 1000;
    /// What a watcher beyond `kMaxWatchers` is told before the connection closes.
    static constexpr const char* kBusyLine = "busy";

    explicit CommandChannel(CommandHandlers handlers, QObject* parent = nullptr);
    ~CommandChannel() override;

    /// Starts listening in `folder`, replacing a socket file left by a copy that crashed (only the
    /// lock holder listens, so no live copy owns it). An error text on failure.
    std::optional<std::string> listen(const std::filesystem::path& folder);

    /// The report may have changed: watchers get the new line shortly, when it differs from the
    /// last one each got.
    void statusChanged();

    /// The clients watching now.
    std::size_t watcherCount() const { return watchers_.size(); }
    /// The connections open now, watchers included.
    std::size_t connectionCount() const { return open_.size(); }

    /// Asks the copy listening in `folder` to reopen; waits at most `timeoutMs`. False when none
    /// answered.
    static bool tellRunningCopy(const std::filesystem::path& folder, int timeoutMs = 1000);

    /// Asks the copy listening in `folder` to give way to one that is starting; waits at most
    /// `timeoutMs` for each step (a copy that is starting itself answers once its event loop
    /// runs). True when it agreed ("ok"): it then lets go of the lock soon after. False when
    /// nobody listens or the copy does not give way (a real copy never does).
    static bool askToHandOver(const std::filesystem::path& folder, int timeoutMs = 5000);

    /// How a request went out.
    enum class Sent {
        sent,     ///< to a copy of this user's
        nobody,   ///< nobody listens, or the request could not be sent
        foreign,  ///< another user's program listens at the socket: nothing was sent
    };
    /// The client's side: connects `socket` to the copy listening in `folder`, makes sure it runs
    /// as this user, and sends the request line `request` (with its line feed), waiting at most
    /// `timeoutMs` for each step.
    static Sent sendRequest(QLocalSocket& socket, const std::filesystem::path& folder,
                            const QByteArray& request, int timeoutMs);

    static std::filesystem::path socketPath(const std::filesystem::path& folder);

private:
    struct Watcher {
        QLocalSocket* socket;
        QByteArray last;
    };
    std::optional<std::string> startListening();
    void closeServer();
    void checkListening();
    void accept(QLocalSocket* socket);
    void handle(QLocalSocket* socket, const QByteArray& request);
    void sendTo(Watcher& watcher, const QByteArray& line);
    void broadcast();
    void forget(QLocalSocket* socket);
    void drop(QLocalSocket* socket);

    CommandHandlers handlers_;
    std::filesystem::path folder_;
    std::unique_ptr<QLocalServer> server_;
    std::optional<std::uint64_t> socketInode_;  // of the socket file this channel made
    bool relistenFailed_ = false;               // said once per outage
    QElapsedTimer lostSaid_;                    // since the log last heard of a lost socket
    static constexpr qint64 kLostSaidEveryMs = 60'000;
    std::vector<QLocalSocket*> open_;
    std::vector<Watcher> watchers_;
    QTimer coalesce_;
    QTimer listening_;
};

}  // namespace nuvro::app
