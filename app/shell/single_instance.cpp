/*
 * Lets a later start pass a location to the running client over a local socket, and lets the
 * running client take such messages. handOff is the later start's side: it connects, writes the
 * encoded message and waits for the reader to hang up. listen probes the name before listening and
 * clears a leftover socket only when nobody answers. accept gives each incoming connection a
 * handler that parses with readHandOffMessage and emits received once a whole message is in.
 */
#include "app/shell/single_instance.h"

#include "app/shell/hand_off_message.h"
#include "app/shell/logger.h"

#include <QDir>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

namespace orvela::shell {

QString SingleInstance::defaultServerName() {
    // An empty runtime location (it could not be determined) falls back to the temp folder for the
    // socket.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("orvela.sock"));
}

bool SingleInstance::handOff(const QString& serverName, const QString& location,
                             std::chrono::milliseconds timeout) {
    QLocalSocket socket;
    socket.connectToServer(serverName, QIODevice::ReadWrite);
    // Each of the three waits gets the full timeout, so one handOff can block for up to three
    // times it, 6 s with the 2 s default.
    if (!socket.waitForConnected(static_cast<int>(timeout.count())))
        return false;
    socket.write(handOffMessage(location));
    if (!socket.waitForBytesWritten(static_cast<int>(timeout.count())))
        return false;
    // The client closes once it has read the line: then it has it.
    socket.waitForDisconnected(static_cast<int>(timeout.count()));
    return true;
}

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent), serverName_(std::move(serverName)) {
    // UserAccessOption limits the socket to the user who runs this process.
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
    // One newConnection signal can stand for several queued clients, so the loop drains them all.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // peek leaves the bytes in the socket, so a message split over several readyRead
            // signals is parsed from its start each time. Only a complete message's consumed bytes
            // are skipped.
            const HandOffRead read = readHandOffMessage(socket->peek(socket->bytesAvailable()));
            switch (read.status) {
                case HandOffRead::Status::Waiting:
                    return;
                case HandOffRead::Status::Refused:
                    socket->abort();  // not one of ours
                    return;
                case HandOffRead::Status::Complete:
                    socket->skip(read.consumed);
                    // Hanging up is the sender's signal that its line arrived (its
                    // waitForDisconnected returns). The disconnected connection above then deletes
                    // the socket.
                    socket->disconnectFromServer();
                    emit received(read.location);
                    return;
            }
        });
    }
}

}  // namespace orvela::shell
