#include "app/command_channel.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QVariant>

#include <algorithm>

namespace nuvro::app {
namespace {

const QByteArray kReopen = QByteArrayLiteral("reopen\n");

QString qpath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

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
}

CommandChannel::~CommandChannel() {
    // The sockets are the server's children and go with it; none may call back into a channel
    // whose members are already gone.
    if (server_) {
        server_->disconnect(this);
        for (QLocalSocket* socket : server_->findChildren<QLocalSocket*>()) {
            socket->disconnect(this);
        }
        server_.reset();
    }
}

std::filesystem::path CommandChannel::socketPath(const std::filesystem::path& folder) {
    return folder / "nuvro-link.socket";
}

std::optional<std::string> CommandChannel::listen(const std::filesystem::path& folder) {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = qpath(socketPath(folder));
    QLocalServer::removeServer(path);
    if (!server_->listen(path)) {
        auto error = server_->errorString().toStdString();
        server_.reset();
        return error;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            accept(socket);
        }
    });
    return std::nullopt;
}

void CommandChannel::accept(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { forget(socket); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // One request per connection: whatever follows it is not from one of ours.
        if (socket->property("nuvroAnswered").toBool()) {
            drop(socket);
            return;
        }
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kMaxRequest) {
                drop(socket);
            }
            return;
        }
        const QByteArray line = socket->readLine(kMaxRequest + 1);
        if (!line.endsWith('\n')) {
            drop(socket);
            return;
        }
        socket->setProperty("nuvroAnswered", true);
        handle(socket, line.chopped(1));
    });
}

void CommandChannel::handle(QLocalSocket* socket, const QByteArray& request) {
    if (request == "reopen") {
        socket->disconnectFromServer();
        if (handlers_.reopen) {
            handlers_.reopen();
        }
    } else if (request == "status" && handlers_.status) {
        socket->write(lineOf(handlers_.status()));
        socket->disconnectFromServer();
    } else if (request == "refresh" && handlers_.refresh) {
        handlers_.refresh();
        socket->write(QByteArrayLiteral("ok\n"));
        socket->disconnectFromServer();
    } else if (request == "watch" && handlers_.status && watchers_.size() < kMaxWatchers) {
        watchers_.push_back(Watcher{socket, {}});
        sendTo(watchers_.back(), lineOf(handlers_.status()));
    } else {
        drop(socket);
    }
}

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
    QLocalSocket* socket = watcher.socket;
    socket->write(line);
    // A client that stopped reading would make this process hold every line for it.
    if (socket->bytesToWrite() > kMaxUnread) {
        drop(socket);
    }
}

void CommandChannel::forget(QLocalSocket* socket) {
    std::erase_if(watchers_, [socket](const Watcher& w) { return w.socket == socket; });
}

void CommandChannel::drop(QLocalSocket* socket) {
    forget(socket);
    socket->abort();
    socket->deleteLater();
}

bool CommandChannel::sendRequest(QLocalSocket& socket, const std::filesystem::path& folder,
                                 const QByteArray& request, int timeoutMs) {
    socket.connectToServer(qpath(socketPath(folder)));
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    socket.write(request);
    return socket.waitForBytesWritten(timeoutMs);
}

bool CommandChannel::tellRunningCopy(const std::filesystem::path& folder, int timeoutMs) {
    QLocalSocket socket;
    const bool sent = sendRequest(socket, folder, kReopen, timeoutMs);
    socket.disconnectFromServer();
    return sent;
}

}  // namespace nuvro::app
