#pragma once
// The lesson WebSocket "/ws/chat/": vetting of upgrade requests (one-time connection token,
// "authorization", "origin", query keys, injected handshake faults), one `ChatSession` per
// connection speaking the protobuf `Message` protocol, take-over (3003) when the same user
// connects again, lesson end (4001) at the scheduled end, and faults injected on the current
// or the next connection.
//
// Thread contract: the owning thread only.

#include "devserver/devserver_gate.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>

class QWebSocket;
class QWebSocketServer;

namespace orvela::devserver {

class AccountStore;
class DevClock;
class Tts;
class ChatHub;

struct ChatOptions {
    int pingIntervalMs = 30000;
    int answerChunkMs = 100;
    int stallMs = 15000;                               // a stalled handshake is dropped after this
    qint64 maxMessageBytes = 16 * 1024 * 1024;         // one incoming WebSocket message
    qsizetype maxUtteranceBytes = 5 * 60 * 16000 * 2;  // five minutes of audio
    int minimumVoicedMs = 160;                         // less is an empty utterance
};

// One lesson connection.
class ChatSession final : public QObject {
    Q_OBJECT
public:
    ChatSession(ChatHub& hub, std::unique_ptr<QWebSocket> socket, qint64 userId, QString connectionToken,
                std::optional<QDateTime> lessonEndAt);
    ~ChatSession() override;

    [[nodiscard]] qint64 userId() const { return userId_; }
    [[nodiscard]] const QString& connectionToken() const { return connectionToken_; }
    // Ends the connection from the server side: 1006 drops it without a close frame.
    void closeWith(int code, const QString& reason);
    void armLessonEnd();

signals:
    void ended(ChatSession* session, bool tokenReusable);

private:
    void onBinary(const QByteArray& frame);
    void onAudioEnd(const QString& imageDataUrl);
    void startAnswer(const QByteArray& pcm);
    void streamNext();
    void stopAnswer();
    void send(const std::string& serialized);
    void finish();

    ChatHub& hub_;
    std::unique_ptr<QWebSocket> socket_;
    qint64 userId_;
    QString connectionToken_;
    std::optional<QDateTime> lessonEndAt_;
    std::optional<int> serverCloseCode_;
    bool collecting_ = false;
    QByteArray utterance_;
    QByteArray answer_;
    qsizetype answerSent_ = 0;
    quint64 answerGeneration_ = 0;
    QElapsedTimer answerClock_;
    QTimer answerTimer_;
    QTimer pingTimer_;
    QTimer lessonEndTimer_;
    bool finished_ = false;
};

class ChatHub final : public QObject {
    Q_OBJECT
public:
    ChatHub(AccountStore& accounts, DevClock& clock, Tts& tts, QString boardFolder, ChatOptions options,
            QObject* parent = nullptr);
    ~ChatHub() override;

    // The origins a client of this server sends ("https://localhost:PORT", …).
    void setAllowedOrigins(QSet<QString> origins) { allowedOrigins_ = std::move(origins); }
    void attach(QWebSocketServer& server);

    [[nodiscard]] UpgradeVerdict vet(const RequestHead& head);

    // Faults. `userId` none means every current connection.
    void closeCurrent(int code, std::optional<qint64> userId = std::nullopt);
    void closeNext(int code) { nextCloseCode_ = code; }
    void refuseNextHandshakes(int count) { refuseCount_ = count; }
    void stallNextHandshake() { stallNext_ = true; }

    [[nodiscard]] std::optional<QByteArray> lastBoardImage(qint64 userId) const;
    [[nodiscard]] int sessionCount() const { return int(sessions_.size()); }
    [[nodiscard]] bool connected(qint64 userId) const { return sessions_.count(userId) != 0; }

    // For sessions.
    [[nodiscard]] const ChatOptions& options() const { return options_; }
    [[nodiscard]] DevClock& clock() { return clock_; }
    [[nodiscard]] Tts& tts() { return tts_; }
    void keepBoardImage(qint64 userId, const QByteArray& png);
    [[nodiscard]] QString nextReply(qint64 userId, bool mentionsBoard);

private:
    struct Claim {
        qint64 userId = 0;
        std::optional<QDateTime> lessonEndAt;
    };
    void adopt(std::unique_ptr<QWebSocket> socket);
    void onEnded(ChatSession* session, bool tokenReusable);
    UpgradeVerdict refuse(int status, const QString& code, const QString& detail, const QString& why);

    AccountStore& accounts_;
    DevClock& clock_;
    Tts& tts_;
    QString boardFolder_;
    ChatOptions options_;
    QSet<QString> allowedOrigins_;
    std::map<QString, Claim> claims_;          // connection token → vetted upgrade awaiting its socket
    std::map<qint64, ChatSession*> sessions_;  // the current connection of each user
    std::map<qint64, QByteArray> boardImages_;
    std::map<qint64, int> replyCounters_;
    std::optional<int> nextCloseCode_;
    int refuseCount_ = 0;
    bool stallNext_ = false;
};

}  // namespace orvela::devserver
