/*
 * Runs one lesson connection over a WebSocket. Binary frames are parsed as protobuf `Message`s.
 * Audio is collected between AUDIO_START and AUDIO_END events and handed to the hub together with
 * an optional board PNG. The hub supplies the reply text and its speech, which is then streamed
 * back in chunks at real-time pace. Ping/pong and lesson-end timers run alongside, and `closeWith`
 * and `finish` end the connection. `answerGeneration_` is shared by the answer paths: each new
 * turn or cancellation bumps it, so a stale speech callback is ignored. `finish` runs once,
 * reports to the hub whether the token may be reused, and deletes the session later.
 */
#include "devserver/devserver_chat_session.h"

#include "devserver/devserver_accounts.h"
#include "devserver/devserver_audio.h"
#include "devserver/devserver_chat_hub.h"
#include "devserver/devserver_log.h"
#include "devserver/devserver_tts.h"

#include "devserver/proto/chat.pb.h"

#include <QImage>
#include <QWebSocket>

#include <nlohmann/json.hpp>

namespace orvela::devserver {

namespace {
using wire::Message;

// Turns a `Message` into the byte string that `send` wraps in one binary WebSocket message.
std::string serialized(const Message& message) {
    std::string bytes;
    message.SerializeToString(&bytes);
    return bytes;
}

// Builds a `Message` whose only content is an event of the given kind, with no attributes; used
// for the answer's start, end and completion markers.
std::string eventMessage(wire::EventKind kind) {
    Message m;
    m.mutable_event()->set_kind(kind);
    return serialized(m);
}

// The PNG of an "imageDataUrl", when it is one that decodes.
std::optional<QByteArray> boardPng(const QString& dataUrl) {
    static const QString prefix = QStringLiteral("data:image/png;base64,");
    if (!dataUrl.startsWith(prefix))
        return std::nullopt;
    // AbortOnBase64DecodingErrors makes any invalid character give no result instead of partly
    // decoded bytes.
    auto decoded = QByteArray::fromBase64Encoding(dataUrl.mid(prefix.size()).toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QImage image;
    // The bytes must also load as a PNG, so only pictures that decode are kept; the decoded bytes
    // themselves are returned, not a re-encoding.
    if (!image.loadFromData(*decoded, "PNG"))
        return std::nullopt;
    return *decoded;
}
}  // namespace

// Parented to the hub, so the hub's destruction also destroys the session. Size limits are set
// before any signal is connected.
ChatSession::ChatSession(ChatHub& hub, std::unique_ptr<QWebSocket> socket, ChatClaim claim)
    : QObject(&hub), hub_(hub), socket_(std::move(socket)), claim_(std::move(claim)) {
    // Both the whole message and a single frame are capped at maxMessageBytes, so Qt refuses
    // larger input before `onBinary` sees it.
    socket_->setMaxAllowedIncomingMessageSize(quint64(hub_.options().maxMessageBytes));
    socket_->setMaxAllowedIncomingFrameSize(quint64(hub_.options().maxMessageBytes));
    connect(socket_.get(), &QWebSocket::binaryMessageReceived, this, &ChatSession::onBinary);
    connect(socket_.get(), &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        logLine(QStringLiteral("Chat %1: ignored a text message of %2 characters")
                    .arg(userId())
                    .arg(text.size()));
    });
    // Qt answers a close frame from the peer at once, announcing it with aboutToClose; a
    // connection that simply breaks goes straight to disconnected (and reports 1000).
    connect(socket_.get(), &QWebSocket::aboutToClose, this, [this] {
        // When `closeWith` already set a code, this close was started by the server, so it does
        // not count as the client ending the connection.
        if (!serverCloseCode_)
            peerSentClose_ = true;
    });
    connect(socket_.get(), &QWebSocket::disconnected, this, &ChatSession::finish);
    connect(&answerTimer_, &QTimer::timeout, this, &ChatSession::streamNext);
    pingTimer_.setInterval(hub_.options().pingIntervalMs);
    connect(&pingTimer_, &QTimer::timeout, this, &ChatSession::sendPing);
    pingTimer_.start();
    // Single-shot: only `sendPing` starts it, and any pong stops it.
    pongTimer_.setSingleShot(true);
    connect(socket_.get(), &QWebSocket::pong, this, [this] { pongTimer_.stop(); });
    connect(&pongTimer_, &QTimer::timeout, this, [this] {
        logLine(QStringLiteral("Chat %1: no answer to a ping in %2 ms, dropping the connection")
                    .arg(userId())
                    .arg(hub_.options().pongTimeoutMs));
        // 1006 makes `closeWith` abort the socket and call `finish` directly, with no close frame.
        closeWith(1006, QStringLiteral("No answer to ping"));
    });
    lessonEndTimer_.setSingleShot(true);
    connect(&lessonEndTimer_, &QTimer::timeout, this, [this] { armLessonEnd(); });
    // The lesson's end is measured on the dev clock, so a jump of that clock re-computes the
    // remaining time.
    connect(&hub_.clock(), &DevClock::moved, this, &ChatSession::armLessonEnd);
    armLessonEnd();
    // The optional greeting is the only text frame this session sends; everything else is binary.
    if (hub_.options().greeting) {
        const nlohmann::json hello = {{"type", "hello"},
                                      {"serverTime", isoTime(hub_.clock().now()).toStdString()},
                                      {"pingIntervalMs", hub_.options().pingIntervalMs}};
        socket_->sendTextMessage(QString::fromStdString(hello.dump()));
    }
}

// Disconnects its own slots first, so aborting the socket cannot call back into a session that is
// being destroyed. It aborts only when `finish` has not already run.
ChatSession::~ChatSession() {
    if (!socket_)
        return;
    socket_->disconnect(this);
    if (!finished_)
        socket_->abort();
}

// Called at construction, when its timer fires and when the clock moves; a finished session or a
// claim without an end time does nothing.
void ChatSession::armLessonEnd() {
    if (!claim_.lessonEndAt || finished_)
        return;
    const qint64 remaining = hub_.clock().now().msecsTo(*claim_.lessonEndAt);
    if (remaining <= 0) {
        // Not inside the constructor or a clock signal: the hub must know the session first.
        QTimer::singleShot(0, this, [this] { closeWith(4001, QStringLiteral("Lesson over")); });
        return;
    }
    // The wait is capped at one hour to stay within an int. For example, with 5 h left the timer
    // fires after 1 h, and this method re-arms with 4 h.
    lessonEndTimer_.start(int(std::min<qint64>(remaining, 3600 * 1000)));
}

void ChatSession::closeWith(int code, const QString& reason) {
    // The first close code wins; later calls, or calls after the end, change nothing.
    if (finished_ || serverCloseCode_)
        return;
    serverCloseCode_ = code;
    stopAnswer();
    logLine(QStringLiteral("Chat %1: closing with %2 (%3)").arg(userId()).arg(code).arg(reason));
    if (code == 1006) {
        socket_->abort();  // no close frame: the peer sees an abnormal closure
        finish();
        return;
    }
    // For other codes Qt sends a close frame; `finish` runs later, when `disconnected` fires.
    socket_->close(QWebSocketProtocol::CloseCode(code), reason);
}

void ChatSession::onBinary(const QByteArray& frame) {
    Message message;
    if (!message.ParseFromArray(frame.constData(), int(frame.size()))) {
        logLine(QStringLiteral("Chat %1: dropped a frame of %2 bytes that is not a Message")
                    .arg(userId())
                    .arg(frame.size()));
        return;
    }
    switch (message.payload_case()) {
        case Message::kEvent:
            // A new utterance interrupts an answer being spoken and starts an empty buffer.
            if (message.event().kind() == wire::EVENT_KIND_AUDIO_START) {
                stopAnswer();
                collecting_ = true;
                utterance_.clear();
            } else if (message.event().kind() == wire::EVENT_KIND_AUDIO_END) {
                QString imageDataUrl;
                // The board picture travels as a string attribute of the end event; a missing or
                // non-string value counts as no picture.
                const auto& fields = message.event().attributes().fields();
                if (auto it = fields.find("imageDataUrl");
                    it != fields.end() && it->second.has_string_value())
                    imageDataUrl = QString::fromStdString(it->second.string_value());
                onAudioEnd(imageDataUrl);
            }
            return;
        case Message::kBinary:
            if (message.binary().kind() != wire::BINARY_KIND_AUDIO)
                return;
            if (!collecting_) {
                logLine(QStringLiteral("Chat %1: ignored audio outside an utterance").arg(userId()));
                return;
            }
            // A chunk that would push the buffer past maxUtteranceBytes is dropped whole, so the
            // buffer never exceeds that limit.
            if (utterance_.size() + qsizetype(message.binary().data().size()) >
                hub_.options().maxUtteranceBytes) {
                logLine(QStringLiteral("Chat %1: utterance too long, dropped the rest of its audio")
                            .arg(userId()));
                return;
            }
            utterance_.append(message.binary().data().data(), qsizetype(message.binary().data().size()));
            return;
        // Any other payload is ignored without a log line.
        default:
            return;
    }
}

// Also reached on an AUDIO_END without a start; the buffer is then empty, so it normally ends in
// the "no speech" error.
void ChatSession::onAudioEnd(const QString& imageDataUrl) {
    collecting_ = false;
    // Leaves `utterance_` empty for the next turn.
    const QByteArray audio = std::exchange(utterance_, QByteArray());
    hub_.keepUtterance(userId(), audio);
    const int voicedMs = voicedMilliseconds(fromBytes(audio), kWireSampleRate);
    bool mentionsBoard = false;
    if (!imageDataUrl.isEmpty()) {
        if (const auto png = boardPng(imageDataUrl)) {
            hub_.keepBoardImage(userId(), *png);
            mentionsBoard = true;
        } else {
            logLine(QStringLiteral("Chat %1: the board image does not decode as a PNG").arg(userId()));
        }
    }
    logLine(QStringLiteral("Chat %1: utterance of %2 ms, %3 ms voiced%4")
                .arg(userId())
                .arg(audio.size() / 32)
                .arg(voicedMs)
                .arg(mentionsBoard ? QStringLiteral(", with the board") : QString()));
    // Too little voice gets an error and no answer; `nextReply` is not called, so the hub's reply
    // sequence for this user does not advance.
    if (voicedMs < hub_.options().minimumVoicedMs) {
        Message m;
        m.mutable_error()->set_code(wire::ERROR_CODE_AUDIO_INPUT_EMPTY);
        m.mutable_error()->set_reason("No speech was heard");
        send(serialized(m));
        return;
    }
    // The callback keeps this number; a later `stopAnswer` or utterance bumps it, and a late
    // result is then dropped.
    const quint64 generation = ++answerGeneration_;
    const QString reply = hub_.nextReply(userId(), mentionsBoard);
    hub_.tts().synthesize(reply, this, [this, generation, reply](const QByteArray& pcm) {
        if (generation != answerGeneration_ || finished_)
            return;
        // Empty audio from the synthesizer is treated as a failed synthesis.
        if (pcm.isEmpty())
            failAnswer();
        else
            startAnswer(pcm, reply);
    });
}

void ChatSession::failAnswer() {
    // Said plainly rather than left silent, and the turn still ends so the client is not kept
    // waiting for audio that will never come.
    Message m;
    m.mutable_error()->set_code(wire::ERROR_CODE_UNKNOWN);
    m.mutable_error()->set_reason("TTS_FAILED: speech synthesis failed");
    send(serialized(m));
    send(eventMessage(wire::EVENT_KIND_AUDIO_END));
    logLine(QStringLiteral("Chat %1: the answer could not be spoken").arg(userId()));
}

void ChatSession::startAnswer(const QByteArray& pcm, const QString& text) {
    if (hub_.options().audioStartEvent)
        send(eventMessage(wire::EVENT_KIND_AUDIO_START));
    if (hub_.options().unknownEvents) {
        Message m;
        // The transcript goes out as an event kind taken from `kTranscriptEventKind`, carrying the
        // text in a "text" attribute.
        m.mutable_event()->set_kind(static_cast<wire::EventKind>(kTranscriptEventKind));
        (*m.mutable_event()->mutable_attributes()->mutable_fields())["text"].set_string_value(
            text.toStdString());
        send(serialized(m));
    }
    answer_ = pcm;
    answerSent_ = 0;
    answerClock_.start();
    answerTimer_.start(hub_.options().answerChunkMs);
    // Sends the lead at once instead of waiting one timer interval.
    streamNext();
}

void ChatSession::streamNext() {
    // Real-time pace with a small lead, so the listener's buffer never runs dry.
    const qint64 leadMs = 3 * hub_.options().answerChunkMs;
    // Due is what real time says should be sent, plus a lead of three chunks. With answerChunkMs
    // 100, the first call sends 9600 bytes (three 3200-byte chunks); after 100 ms, due reaches
    // 12800 and one more chunk goes out. Due is capped at the answer's size.
    const qsizetype due = std::min<qsizetype>(answer_.size(), (answerClock_.elapsed() + leadMs) * 32);
    const qsizetype chunk = qsizetype(hub_.options().answerChunkMs) * 32;
    while (answerSent_ < due) {
        // The last chunk may be shorter than the others.
        const qsizetype size = std::min(chunk, answer_.size() - answerSent_);
        Message m;
        m.mutable_binary()->set_kind(wire::BINARY_KIND_AUDIO);
        m.mutable_binary()->set_data(answer_.constData() + answerSent_, size_t(size));
        send(serialized(m));
        answerSent_ += size;
    }
    // A short answer can be finished by the first call, before the timer ever fires.
    if (answerSent_ >= answer_.size()) {
        answerTimer_.stop();
        answer_.clear();
        answerSent_ = 0;
        send(eventMessage(wire::EVENT_KIND_AUDIO_END));
        if (hub_.options().responseCompletedEvent)
            send(eventMessage(wire::EVENT_KIND_ASSISTANT_RESPONSE_COMPLETED));
    }
}

// Invalidates any pending synthesis as well as the stream; it sends no end event.
void ChatSession::stopAnswer() {
    ++answerGeneration_;
    answerTimer_.stop();
    answer_.clear();
    answerSent_ = 0;
}

void ChatSession::sendPing() {
    if (finished_)
        return;
    socket_->ping();
    // A pong timer that is already running is not restarted, so the timeout counts from the first
    // unanswered ping.
    if (hub_.options().pongTimeoutMs > 0 && !pongTimer_.isActive())
        pongTimer_.start(hub_.options().pongTimeoutMs);
}

void ChatSession::send(const std::string& bytes) {
    // After `finish`, sends are dropped.
    if (finished_)
        return;
    socket_->sendBinaryMessage(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

void ChatSession::finish() {
    // Reached from `disconnected` or from `closeWith(1006)`; only the first call acts.
    if (finished_)
        return;
    finished_ = true;
    stopAnswer();
    pingTimer_.stop();
    pongTimer_.stop();
    lessonEndTimer_.stop();
    // A connection that broke (or that the server broke on purpose with 1011/1012/1006) may be
    // resumed with the same token; an orderly end from either side spends it.
    const int peerCode = socket_->closeCode();
    bool reusable = true;
    // A server-side close reuses the token only for 1006, 1011 and 1012. A client close frame
    // spends it for 4999, 1000 and 1001. With no close frame, the token stays usable.
    if (serverCloseCode_)
        reusable = *serverCloseCode_ == 1006 || *serverCloseCode_ == 1011 || *serverCloseCode_ == 1012;
    else if (peerSentClose_)
        reusable = peerCode != 4999 && peerCode != QWebSocketProtocol::CloseCodeNormal &&
                   peerCode != QWebSocketProtocol::CloseCodeGoingAway;
    logLine(QStringLiteral("Chat %1: connection ended (%2)")
                .arg(userId())
                .arg(serverCloseCode_ ? QStringLiteral("closed by the service with %1").arg(*serverCloseCode_)
                                      : QStringLiteral("close code %1").arg(peerCode)));
    emit ended(this, reusable);
    // Deferred because this usually runs inside one of the socket's own signals.
    deleteLater();
}

}  // namespace orvela::devserver
