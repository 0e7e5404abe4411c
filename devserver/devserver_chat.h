#pragma once
// The lesson WebSocket "/ws/chat/": vetting of upgrade requests (authorization, "origin", the
// one-time connection token, query keys, an open lesson, injected handshake faults), one
// `ChatSession` per connection speaking the protobuf `Message` protocol, take-over (3003) when
// the same user connects again, 3000 when the user's token stops being valid or the user is
// suspended, lesson end (4001) at the scheduled end, pings with a pong time-out, and faults
// injected on the current or the next connection.
//
// Thread contract: the owning thread only.

#include "devserver/devserver_gate.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QWebSocket;
class QWebSocketServer;

namespace orvela::devserver {

class AccountRegistry;
class DevClock;
class Tts;
class ChatHub;

// An event kind newer than the contract, as a later service version sends it: the client must
// read it as unknown and ignore it. It carries the answer's text in "text".
inline constexpr int kTranscriptEventKind = 9;

struct ChatOptions {
    int pingIntervalMs = 30000;  // for connections opened after a change
    int pongTimeoutMs = 10000;   // a ping unanswered this long drops the client; 0: never
    int answerChunkMs = 100;
    int stallMs = 15000;                               // a stalled handshake is dropped after this
    qint64 maxMessageBytes = 16 * 1024 * 1024;         // one incoming WebSocket message
    qsizetype maxUtteranceBytes = 5 * 60 * 16000 * 2;  // five minutes of audio
    int minimumVoicedMs = 160;                         // less is an empty utterance

    // What a real service also sends, which the client must take in its stride. Each can be
    // switched off through the control API ("/behaviour") to tell such a fault from another.
    bool connectionTokens = true;        // false: the pre-check answers "connectionToken": null and the
                                         // socket ("ct" as a bare key) is let in on its authorization
    bool greeting = true;                // a JSON text frame when the connection opens
    bool audioStartEvent = true;         // EVENT_KIND_AUDIO_START before an answer's audio
    bool responseCompletedEvent = true;  // EVENT_KIND_ASSISTANT_RESPONSE_COMPLETED after its end
    bool unknownEvents = true;           // a `kTranscriptEventKind` event before an answer's audio
};

// What vetting an upgrade found out, kept until its socket arrives.
struct ChatClaim {
    qint64 userId = 0;
    QString connectionToken;  // empty when the lesson goes without one
    QString bearerToken;
    std::optional<QDateTime> lessonEndAt;
};

// One lesson connection.
class ChatSession final : public QObject {
    Q_OBJECT
public:
    ChatSession(ChatHub& hub, std::unique_ptr<QWebSocket> socket, ChatClaim claim);
    ~ChatSession() override;

    [[nodiscard]] qint64 userId() const { return claim_.userId; }
    [[nodiscard]] const QString& connectionToken() const { return claim_.connectionToken; }
    [[nodiscard]] const QString& bearerToken() const { return claim_.bearerToken; }
    // Ends the connection from the server side: 1006 drops it without a close frame.
    void closeWith(int code, const QString& reason);
    void armLessonEnd();

signals:
    void ended(ChatSession* session, bool tokenReusable);

private:
    void onBinary(const QByteArray& frame);
    void onAudioEnd(const QString& imageDataUrl);
    void startAnswer(const QByteArray& pcm, const QString& text);
    void failAnswer();
    void streamNext();
    void stopAnswer();
    void sendPing();
    void send(const std::string& serialized);
    void finish();

    ChatHub& hub_;
    std::unique_ptr<QWebSocket> socket_;
    ChatClaim claim_;
    std::optional<int> serverCloseCode_;
    bool peerSentClose_ = false;  // a close frame came: the client ended it, the network did not
    bool collecting_ = false;
    QByteArray utterance_;
    QByteArray answer_;
    qsizetype answerSent_ = 0;
    quint64 answerGeneration_ = 0;
    QElapsedTimer answerClock_;
    QTimer answerTimer_;
    QTimer pingTimer_;
    QTimer pongTimer_;
    QTimer lessonEndTimer_;
    bool finished_ = false;
};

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
