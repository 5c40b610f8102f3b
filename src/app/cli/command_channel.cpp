/*
 * Serves one-line requests on a local socket and holds the client side that sends them. Listening
 * records the inode of the socket file, and a slow timer compares it with what lies at the path,
 * starting over when they differ. An accepted socket waits in open_ for its one line, which handle
 * answers before closing, or keeps the socket in watchers_ as well. A status change starts a short
 * timer, after which the watchers get the new report. Sockets leave both lists through forget, or
 * all at once when the server closes.
 */
#include "app/cli/command_channel.h"

#include "support/posix_compat.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QVariant>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace nuvro::app {
namespace {

// The line feed belongs to the request: the server waits for it, then strips it before comparing.
const QByteArray kReopen = QByteArrayLiteral("reopen\n");
const QByteArray kHandOver = QByteArrayLiteral("hand-over\n");

QString qpath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// The text must hold no line feed of its own, or the client would take it for two lines.
QByteArray lineOf(const std::string& text) {
    QByteArray line(text.data(), static_cast<qsizetype>(text.size()));
    line.append('\n');
    return line;
}

}  // namespace

CommandChannel::CommandChannel(CommandHandlers handlers, QObject* parent)
    : QObject(parent), handlers_(std::move(handlers)) {
    coalesce_.setSingleShot(true);
    coalesce_.setInterval(kCoalesceMs);
    connect(&coalesce_, &QTimer::timeout, this, &CommandChannel::broadcast);
    // A coarse timer: the system may fold its wake-ups into others.
    listening_.setTimerType(Qt::VeryCoarseTimer);
    // Only set up here; listen starts it, since there is no folder to watch before that.
    listening_.setInterval(kRelistenMs);
    connect(&listening_, &QTimer::timeout, this, &CommandChannel::checkListening);
}

CommandChannel::~CommandChannel() {
    closeServer();
}

void CommandChannel::closeServer() {
    // The sockets are the server's children and go with it; none may call back into the channel
    // while they go (or after its members are gone).
    if (server_) {
        server_->disconnect(this);
        for (QLocalSocket* socket : server_->findChildren<QLocalSocket*>()) {
            socket->disconnect(this);
        }
        server_.reset();
    }
    // The sockets' signals were cut above, so forget no longer runs for them; without this the
    // lists would keep pointers to deleted sockets.
    open_.clear();
    watchers_.clear();
}

std::filesystem::path CommandChannel::socketPath(const std::filesystem::path& folder) {
    return folder / "nuvro-link.socket";
}

std::optional<std::string> CommandChannel::listen(const std::filesystem::path& folder) {
    folder_ = folder;
    auto error = startListening();
    // Started even when the first attempt failed, so checkListening goes on trying; the returned
    // error is that of the first attempt alone.
    listening_.start();
    return error;
}

std::optional<std::string> CommandChannel::startListening() {
    closeServer();
    socketInode_.reset();
    server_ = std::make_unique<QLocalServer>();
    // Set before listen, because the access rights are applied when the socket is created.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const std::filesystem::path file = socketPath(folder_);
    const QString path = qpath(file);
    // A file left at the path would make listen fail with the address in use.
    QLocalServer::removeServer(path);
    if (!server_->listen(path)) {
        auto error = server_->errorString().toStdString();
        server_.reset();
        return error;
    }
    struct stat info {};
    // lstat looks at the entry itself and does not follow a link. Should it fail, socketInode_
    // stays empty and the next check listens again.
    if (::lstat(file.c_str(), &info) == 0) {
        socketInode_ = static_cast<std::uint64_t>(info.st_ino);
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        // Takes every connection that is waiting, not just one for each signal.
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            accept(socket);
        }
    });
    return std::nullopt;
}

void CommandChannel::checkListening() {
    std::string lost;
    if (!server_ || !server_->isListening()) {
        lost = server_ ? "the socket was closed" : "";
    } else {
        // A server whose file was deleted still counts as listening, though no client can find it
        // by its path. The file type is checked too, as a new file may get the old inode number.
        struct stat info {};
        if (::lstat(socketPath(folder_).c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) ||
            !socketInode_ || static_cast<std::uint64_t>(info.st_ino) != *socketInode_) {
            lost = "its socket file was removed or replaced";
        }
    }
    // An empty text with a server means all is well. Without a server the last attempt failed, so
    // the code goes on to try again but reports no new loss.
    if (lost.empty() && server_) {
        return;
    }
    // A crowd that keeps the system short of descriptors can close the socket again and again:
    // the log hears of it once a minute at most.
    if (!lost.empty() && handlers_.log &&
        (!lostSaid_.isValid() || lostSaid_.hasExpired(kLostSaidEveryMs))) {
        handlers_.log("command channel: " + lost + "; listening again");
        lostSaid_.start();
    }
    // Starting over closes the open connections, watchers included; they have to connect again.
    if (auto error = startListening()) {
        if (!relistenFailed_ && handlers_.log) {
            handlers_.log("command channel: cannot listen again yet: " + *error);
        }
        relistenFailed_ = true;
        return;
    }
    if (relistenFailed_ && handlers_.log) {
        handlers_.log("command channel: listening again");
    }
    relistenFailed_ = false;
}

void CommandChannel::accept(QLocalSocket* socket) {
    if (open_.size() >= kMaxConnections) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    open_.push_back(socket);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { forget(socket); });
    // A connection that never says what it wants would hold its place for ever.
    QTimer::singleShot(kRequestMs, socket, [this, socket] {
        // The property is unset until a whole line was read, and unset reads as false. With the
        // socket as its context, the timer does nothing once the socket is gone.
        if (!socket->property("nuvroAnswered").toBool()) {
            drop(socket);
        }
    });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // One request per connection: whatever follows it is not from one of ours.
        if (socket->property("nuvroAnswered").toBool()) {
            drop(socket);
            return;
        }
        if (!socket->canReadLine()) {
            // A request may arrive in pieces, so an unfinished line is waited for, but only up to
            // 64 bytes.
            if (socket->bytesAvailable() > kMaxRequest) {
                drop(socket);
            }
            return;
        }
        // The extra byte is for the line feed: 64 characters and their feed fit exactly. A longer
        // line comes back cut, without its feed, and is dropped below.
        const QByteArray line = socket->readLine(kMaxRequest + 1);
        if (!line.endsWith('\n')) {
            drop(socket);
            return;
        }
        // From here on the request timer leaves the connection alone, which is what lets a watcher
        // stay.
        socket->setProperty("nuvroAnswered", true);
        handle(socket, line.chopped(1));
    });
}

void CommandChannel::handle(QLocalSocket* socket, const QByteArray& request) {
    if (request == "reopen") {
        // Closed without an answer: tellRunningCopy only needs its request to be written.
        socket->disconnectFromServer();
        if (handlers_.reopen) {
            handlers_.reopen();
        }
    } else if (request == "status" && handlers_.status) {
        socket->write(lineOf(handlers_.status()));
        // Unlike abort, this closes only after the pending answer has been written.
        socket->disconnectFromServer();
    } else if (request == "refresh" && handlers_.refresh) {
        handlers_.refresh();
        socket->write(QByteArrayLiteral("ok\n"));
        socket->disconnectFromServer();
    } else if (request.startsWith(QByteArrayLiteral("claude-figures ")) &&
               handlers_.claudeFigures) {
        // The parser gets the whole request, its first word included. Figures it cannot read close
        // the connection without an "ok".
        const auto figures = statusline::parseFiguresRequest(
            std::string_view(request.constData(), static_cast<std::size_t>(request.size())));
        if (!figures) {
            drop(socket);
            return;
        }
        handlers_.claudeFigures(*figures);
        socket->write(QByteArrayLiteral("ok\n"));
        socket->disconnectFromServer();
    } else if (request == "hand-over" && handlers_.handOver) {
        socket->write(QByteArrayLiteral("ok\n"));
        // Out now: the copy that gives way closes the channel, and this socket with it, soon.
        socket->flush();
        socket->disconnectFromServer();
        handlers_.handOver();
    } else if (request == "watch" && handlers_.status) {
        if (watchers_.size() >= kMaxWatchers) {
            // Said, so the client waits before it asks again instead of asking at once.
            socket->write(lineOf(kBusyLine));
            socket->disconnectFromServer();
            return;
        }
        // The last line starts empty, and a report line has at least its line feed, so the first
        // report is always sent.
        watchers_.push_back(Watcher{socket, {}});
        sendTo(watchers_.back(), lineOf(handlers_.status()));
    } else {
        drop(socket);
    }
}

// A timer already running is not restarted, so a steady stream of changes cannot put the report
// off: changes at 0, 20 and 40 ms go out as one line at about 50 ms.
void CommandChannel::statusChanged() {
    if (!watchers_.empty() && !coalesce_.isActive()) {
        coalesce_.start();
    }
}

void CommandChannel::broadcast() {
    if (watchers_.empty() || !handlers_.status) {
        return;
    }
    const QByteArray line = lineOf(handlers_.status());
    // Sending may drop a watcher: walk a copy of the list.
    std::vector<QLocalSocket*> sockets;
    for (const Watcher& watcher : watchers_) {
        sockets.push_back(watcher.socket);
    }
    for (QLocalSocket* socket : sockets) {
        // Looked up again each time, because dropping one watcher removes its entry and moves
        // those behind it.
        const auto found = std::find_if(watchers_.begin(), watchers_.end(),
                                        [socket](const Watcher& w) { return w.socket == socket; });
        if (found != watchers_.end()) {
            sendTo(*found, line);
        }
    }
}

void CommandChannel::sendTo(Watcher& watcher, const QByteArray& line) {
    if (watcher.last == line) {
        return;
    }
    watcher.last = line;
    // Copied out because drop erases the entry that watcher refers to; the reference must not be
    // used after that.
    QLocalSocket* socket = watcher.socket;
    socket->write(line);
    // A client that stopped reading would make this process hold every line for it.
    if (socket->bytesToWrite() > kMaxUnread) {
        drop(socket);
    }
}

// May run twice for one socket, from drop and again from its disconnected signal; the second time
// finds nothing to erase.
void CommandChannel::forget(QLocalSocket* socket) {
    std::erase(open_, socket);
    std::erase_if(watchers_, [socket](const Watcher& w) { return w.socket == socket; });
}

// Throws away unsent data, unlike an orderly close. Deletion is deferred because this also runs
// inside the socket's own signals.
void CommandChannel::drop(QLocalSocket* socket) {
    forget(socket);
    socket->abort();
    socket->deleteLater();
}

CommandChannel::Sent CommandChannel::sendRequest(QLocalSocket& socket,
                                                 const std::filesystem::path& folder,
                                                 const QByteArray& request, int timeoutMs) {
    socket.connectToServer(qpath(socketPath(folder)));
    if (!socket.waitForConnected(timeoutMs)) {
        return Sent::nobody;
    }
    // In a runtime folder others can write to, anybody may have made the socket first.
    if (support::peerUser(static_cast<int>(socket.socketDescriptor())) != ::geteuid()) {
        socket.abort();
        return Sent::foreign;
    }
    socket.write(request);
    // The socket stays open for the caller to read an answer. Connecting and writing each have
    // their own time limit, so with 1000 ms the call may take about 2000.
    return socket.waitForBytesWritten(timeoutMs) ? Sent::sent : Sent::nobody;
}

bool CommandChannel::tellRunningCopy(const std::filesystem::path& folder, int timeoutMs) {
    QLocalSocket socket;
    const bool sent = sendRequest(socket, folder, kReopen, timeoutMs) == Sent::sent;
    socket.disconnectFromServer();
    return sent;
}

bool CommandChannel::askToHandOver(const std::filesystem::path& folder, int timeoutMs) {
    QLocalSocket socket;
    if (sendRequest(socket, folder, kHandOver, timeoutMs) != Sent::sent) {
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    // "ok" and its line feed; a copy that does not give way closes the connection instead.
    while (!socket.canReadLine() && socket.bytesAvailable() <= kMaxRequest) {
        // The wait for the answer is one budget over all rounds: with 5000 ms and 1200 gone, 3800
        // are left. A failed wait ends the loop early only if the connection is gone too.
        const qint64 left = timeoutMs - waited.elapsed();
        if (left <= 0 || (!socket.waitForReadyRead(static_cast<int>(left)) &&
                          socket.state() != QLocalSocket::ConnectedState)) {
            break;
        }
    }
    // Checked after the loop whatever ended it, since an "ok" may have arrived together with the
    // close.
    const bool agreed =
        socket.canReadLine() && socket.readLine(kMaxRequest + 1) == QByteArrayLiteral("ok\n");
    socket.abort();
    return agreed;
}

}  // namespace nuvro::app
