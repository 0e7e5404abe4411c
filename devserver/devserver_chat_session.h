#pragma once
// One lesson connection's conversation: the protobuf `Message` protocol, an utterance collected
// between its audio events and answered in speech at real-time pace, pings with a pong time-out,
// the lesson's end (4001) at its scheduled end, and closing from the service's side. When the
// connection ends it tells its hub whether its connection token may be used again.
//
// Thread contract: the owning thread only.

#include "devserver/devserver_chat.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

class QWebSocket;

namespace orvela::devserver {

class ChatHub;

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

}  // namespace orvela::devserver
