#pragma once
// One running client per user. The first start listens on a local socket in the user's
// runtime folder; a later start hands its location (or nothing: "show yourself") to that client
// and ends instead of opening a second window.
//
//   if (SingleInstance::handOff(SingleInstance::defaultServerName(), location))
//       return;  // the other one has it
//   SingleInstance instance(SingleInstance::defaultServerName());
//   instance.listen();
//   connect(&instance, &SingleInstance::received, router, &Router::go);
//
// Thread contract: UI thread only.

#include "app/shell/hand_off_message.h"

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <chrono>

namespace orvela::shell {

class SingleInstance final : public QObject {
    Q_OBJECT

public:
    // The longest location a client accepts, in bytes of UTF-8 (hand_off_message.h).
    static constexpr qsizetype kMaxMessageBytes = kMaxHandOffBytes;

    // The socket path of this user's client: in the user's private runtime folder.
    [[nodiscard]] static QString defaultServerName();

    // Gives `location` to the client listening on `serverName`. True when a client took it.
    [[nodiscard]] static bool handOff(const QString& serverName, const QString& location,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(2));

    explicit SingleInstance(QString serverName, QObject* parent = nullptr);

    // Starts listening; a socket left behind by a client that is gone is replaced. False when
    // another client answers on it or it cannot be made.
    bool listen();
    [[nodiscard]] bool isListening() const { return server_.isListening(); }

signals:
    // A later start asked for `location` (empty: it only wants the window shown).
    void received(const QString& location);

private:
    void accept();

    QString serverName_;
    QLocalServer server_;
};

}  // namespace orvela::shell
