#include "app/shell/single_instance.h"

#include "app/shell/logger.h"

#include <QDir>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

namespace orvela::shell {

namespace {

constexpr char kEnd = '\n';

}  // namespace

QString SingleInstance::defaultServerName() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("orvela.sock"));
}

bool SingleInstance::handOff(const QString& serverName, const QString& location,
                             std::chrono::milliseconds timeout) {
    QLocalSocket socket;
    socket.connectToServer(serverName, QIODevice::ReadWrite);
    if (!socket.waitForConnected(static_cast<int>(timeout.count())))
        return false;
    QByteArray message = location.toUtf8().left(kMaxMessageBytes);
    message.replace(kEnd, ' ');
    message.append(kEnd);
    socket.write(message);
    if (!socket.waitForBytesWritten(static_cast<int>(timeout.count())))
        return false;
    // The client closes once it has read the line: then it has it.
    socket.waitForDisconnected(static_cast<int>(timeout.count()));
    return true;
}

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent), serverName_(std::move(serverName)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

bool SingleInstance::listen() {
    // Someone answers there: not ours to take (listening would silently replace their socket).
    // Nobody does: whatever is left there is a socket of a client that crashed.
    QLocalSocket probe;
    probe.connectToServer(serverName_);
    if (probe.waitForConnected(500))
        return false;
    QLocalServer::removeServer(serverName_);
    if (server_.listen(serverName_))
        return true;
    appLogger().warning(QStringLiteral("Failed to listen for other starts on %1: %2")
                            .arg(serverName_, server_.errorString()));
    return false;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxMessageBytes + 1)
                    socket->abort();  // not one of ours
                return;
            }
            const QString location = QString::fromUtf8(socket->readLine(kMaxMessageBytes + 2)).trimmed();
            socket->disconnectFromServer();
            emit received(location);
        });
    }
}

}  // namespace orvela::shell
