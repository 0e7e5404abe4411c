#pragma once
// The lesson WebSocket's hub: vetting of upgrade requests (authorization, "origin", the
// one-time connection token, query keys, an open lesson, injected handshake faults), the open
// sessions (one per user: a second connection of the same user takes over and closes the first
// with 3003), 3000 on every session whose token stops being valid or whose user is suspended,
// faults injected on the current or the next connection, and what the sessions leave behind
// (the last board picture and utterance of each user, the pupil's next reply).
//
// Thread contract: the owning thread only.

#include "devserver/devserver_chat.h"
#include "devserver/devserver_gate.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QWebSocket;
class QWebSocketServer;

namespace orvela::devserver {

class AccountRegistry;
class ChatSession;
class DevClock;
class Tts;

class ChatHub final : public QObject {
    Q_OBJECT
public:
    ChatHub(AccountRegistry& accounts, DevClock& clock, Tts& tts, QString boardFolder, ChatOptions options,
            QObject* parent = nullptr);
    ~ChatHub() override;

    // The origins a client of this server sends ("https://localhost:PORT", …). An "origin" header
    // is compared with them as an address: scheme and host without case, the port, nothing else.
    void setAllowedOrigins(const QStringList& origins);
    void attach(QWebSocketServer& server);

    [[nodiscard]] UpgradeVerdict vet(const RequestHead& head);

    // Faults. `userId` none means every current connection.
    void closeCurrent(int code, std::optional<qint64> userId = std::nullopt);
    void closeNext(int code) { nextCloseCode_ = code; }
    void refuseNextHandshakes(int count) { refuseCount_ = count; }
    void stallNextHandshake() { stallNext_ = true; }

    [[nodiscard]] std::optional<QByteArray> lastBoardImage(qint64 userId) const;
    // The audio of the user's last finished utterance (16 kHz mono PCM16), kept in memory only.
    [[nodiscard]] std::optional<QByteArray> lastUtterance(qint64 userId) const;
    [[nodiscard]] int sessionCount() const { return int(sessions_.size()); }
    [[nodiscard]] bool connected(qint64 userId) const { return sessions_.count(userId) != 0; }

    [[nodiscard]] const ChatOptions& options() const { return options_; }
    void setOptions(const ChatOptions& options) { options_ = options; }

    // For sessions.
    [[nodiscard]] DevClock& clock() { return clock_; }
    [[nodiscard]] Tts& tts() { return tts_; }
    void keepBoardImage(qint64 userId, const QByteArray& png);
    void keepUtterance(qint64 userId, const QByteArray& pcm) { utterances_[userId] = pcm; }
    [[nodiscard]] QString nextReply(qint64 userId, bool mentionsBoard);

private:
    void adopt(std::unique_ptr<QWebSocket> socket);
    void onEnded(ChatSession* session, bool tokenReusable);
    void closeWhere(int code, const QString& reason, const std::function<bool(const ChatSession&)>& which);
    UpgradeVerdict refuse(int status, const QString& code, const QString& detail, const QString& why);
    [[nodiscard]] bool originAllowed(const QString& origin) const;

    AccountRegistry& accounts_;
    DevClock& clock_;
    Tts& tts_;
    QString boardFolder_;
    ChatOptions options_;
    QList<QUrl> allowedOrigins_;
    std::map<quint16, ChatClaim> claims_;      // peer port → vetted upgrade awaiting its socket
    std::map<qint64, ChatSession*> sessions_;  // the current connection of each user
    std::map<qint64, QByteArray> boardImages_;
    std::map<qint64, QByteArray> utterances_;
    std::map<qint64, int> replyCounters_;
    std::optional<int> nextCloseCode_;
    int refuseCount_ = 0;
    bool stallNext_ = false;
};

}  // namespace orvela::devserver
