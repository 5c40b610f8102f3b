/*
 * Lets a second copy of the program wake the running one over a local socket. The running copy
 * calls `listen`, which accepts connections and calls `onReopen_` when one sends the exact line
 * `kReopen`; the second copy calls the static `tellRunningCopy`, which connects, writes that line
 * and leaves. Both sides get the address from `socketPath`, so they must be given the same folder.
 */
#include "ui/shell/reopen_channel.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace nuvro::ui {
namespace {

const QByteArray kReopen = QByteArrayLiteral("reopen\n");
constexpr qint64 kMaxRequest = 64;  // a peer that sends more is not one of ours

QString qpath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace

ReopenChannel::ReopenChannel(std::function<void()> onReopen, QObject* parent)
    : QObject(parent), onReopen_(std::move(onReopen)) {}

ReopenChannel::~ReopenChannel() = default;

std::filesystem::path ReopenChannel::socketPath(const std::filesystem::path& folder) {
    return folder / "nuvro-link.socket";
}

std::optional<std::string> ReopenChannel::listen(const std::filesystem::path& folder) {
    server_ = std::make_unique<QLocalServer>();
    // Set before listening, because the access rights are applied as the socket is made.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = qpath(socketPath(folder));
    QLocalServer::removeServer(path);
    if (!server_->listen(path)) {
        // The text is copied out first, since the server that holds it is dropped next.
        auto error = server_->errorString().toStdString();
        server_.reset();
        return error;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->bytesAvailable() > kMaxRequest) {
                    socket->abort();
                    return;
                }
                // A line may arrive in pieces; the next `readyRead` looks again.
                if (!socket->canReadLine()) {
                    return;
                }
                const QByteArray line = socket->readLine(kMaxRequest);
                socket->disconnectFromServer();
                if (line == kReopen && onReopen_) {
                    onReopen_();
                }
            });
        }
    });
    return std::nullopt;
}

bool ReopenChannel::tellRunningCopy(const std::filesystem::path& folder, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(qpath(socketPath(folder)));
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    socket.write(kReopen);
    // True means the bytes were written; no reply is read.
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return sent;
}

}  // namespace nuvro::ui
