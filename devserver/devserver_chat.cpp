/*
 * Runs the lesson socket: ChatHub vets each upgrade request, stores what it found under the peer's
 * port, and turns the socket that then arrives into a ChatSession, keeping one session per user. A
 * session collects the pupil's audio between AUDIO_START and AUDIO_END events and checks that
 * enough of it is voiced. It then asks the Tts for a reply chosen from fixed lists and streams the
 * returned PCM back in paced chunks. Pings, a lesson-end timer and close codes decide when a
 * session ends, and on its end the hub marks the connection token released or spent.
 */
#include "devserver/devserver_chat.h"

#include "devserver/devserver_accounts.h"
#include "devserver/devserver_audio.h"
#include "devserver/devserver_files.h"
#include "devserver/devserver_log.h"
#include "devserver/devserver_tts.h"

#include "devserver/proto/chat.pb.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <nlohmann/json.hpp>

namespace orvela::devserver {

namespace {
using wire::Message;

// Replies to an ordinary utterance, taken in turn by nextReply.
const char* const kReplies[] = {
    "老师，我听懂了！您讲得真清楚。",       "原来是这样呀，可以再举一个例子吗？",
    "嗯嗯，我记下来了。那下一步怎么做呢？", "老师，这里我有点不明白，能再讲一遍吗？",
    "太好了，我学会了！谢谢老师。",         "哇，好有意思！我还想知道更多。",
};
// Replies used when the utterance came with a board image that decoded; they share the per-user
// counter with kReplies.
const char* const kBoardReplies[] = {
    "我看到白板上的内容了，老师画得真好！",
    "老师，白板上写的这个我看明白了。",
    "我看了白板，原来要这样做呀！",
};

// Wire bytes of one Message, as ChatSession::send puts them into a single binary WebSocket frame.
std::string serialized(const Message& message) {
    std::string bytes;
    message.SerializeToString(&bytes);
    return bytes;
}

// A Message holding only an event of `kind`, with no attributes; used for AUDIO_START, AUDIO_END
// and the response-completed marker.
std::string eventMessage(wire::EventKind kind) {
    Message m;
    m.mutable_event()->set_kind(kind);
    return serialized(m);
}

// Whether `account` has the lesson open now that a socket with these keys asks for.
bool lessonOpen(const Account& account, bool trial, std::optional<qint64> scheduleId, const QDateTime& now) {
    // A trial needs only the account to be in its trial case, and the schedule id is not looked
    // at. A scheduled lesson needs the same id and a half-open window: with startAt 10:00 and
    // endAt 10:45, 10:00 is open and 10:45 is not.
    if (trial)
        return account.lessonCase == LessonCase::trial;
    return account.lessonCase == LessonCase::scheduled && account.schedule &&
           scheduleId == account.schedule->scheduleId && account.schedule->startAt <= now &&
           now < account.schedule->endAt;
}

// The PNG of an "imageDataUrl", when it is one that decodes.
std::optional<QByteArray> boardPng(const QString& dataUrl) {
    // The prefix is matched exactly and case-sensitively, so only base64 PNG data URLs are taken.
    static const QString prefix = QStringLiteral("data:image/png;base64,");
    if (!dataUrl.startsWith(prefix))
        return std::nullopt;
    // Any base64 error aborts decoding, so corrupt input yields no value instead of partial bytes.
    auto decoded = QByteArray::fromBase64Encoding(dataUrl.mid(prefix.size()).toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // Loading the image only checks the bytes; the decoded bytes themselves are returned, so what
    // is stored is exactly what the client sent.
    QImage image;
    if (!image.loadFromData(*decoded, "PNG"))
        return std::nullopt;
    return *decoded;
}
}  // namespace

// Wires one accepted socket to its session: size limits, frame, close and disconnect handlers, the
// answer, ping and pong timers, and the lesson-end timer, then an optional greeting. The session
// is a child of the hub and owns the socket.
ChatSession::ChatSession(ChatHub& hub, std::unique_ptr<QWebSocket> socket, ChatClaim claim)
    : QObject(&hub), hub_(hub), socket_(std::move(socket)), claim_(std::move(claim)) {
    // Incoming messages and frames are capped inside QWebSocket at maxMessageBytes, 16 MiB by
    // default.
    socket_->setMaxAllowedIncomingMessageSize(quint64(hub_.options().maxMessageBytes));
    socket_->setMaxAllowedIncomingFrameSize(quint64(hub_.options().maxMessageBytes));
    connect(socket_.get(), &QWebSocket::binaryMessageReceived, this, &ChatSession::onBinary);
    // Text frames carry nothing in this protocol, so they are only logged.
    connect(socket_.get(), &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        logLine(QStringLiteral("Chat %1: ignored a text message of %2 characters")
                    .arg(userId())
                    .arg(text.size()));
    });
    // Qt answers a close frame from the peer at once, announcing it with aboutToClose; a
    // connection that simply breaks goes straight to disconnected (and reports 1000).
    connect(socket_.get(), &QWebSocket::aboutToClose, this, [this] {
        // Set only while the server has not begun closing, so finish can tell a close started by
        // the peer from the answer to its own close.
        if (!serverCloseCode_)
            peerSentClose_ = true;
    });
    // Every way of ending, orderly or broken, reaches finish through disconnected.
    connect(socket_.get(), &QWebSocket::disconnected, this, &ChatSession::finish);
    // Each tick of answerTimer_ pushes whatever audio has come due.
    connect(&answerTimer_, &QTimer::timeout, this, &ChatSession::streamNext);
    pingTimer_.setInterval(hub_.options().pingIntervalMs);
    connect(&pingTimer_, &QTimer::timeout, this, &ChatSession::sendPing);
    pingTimer_.start();
    // Single-shot: sendPing starts it and any pong stops it, so it fires only when a ping stays
    // unanswered for pongTimeoutMs.
    pongTimer_.setSingleShot(true);
    connect(socket_.get(), &QWebSocket::pong, this, [this] { pongTimer_.stop(); });
    connect(&pongTimer_, &QTimer::timeout, this, [this] {
        logLine(QStringLiteral("Chat %1: no answer to a ping in %2 ms, dropping the connection")
                    .arg(userId())
                    .arg(hub_.options().pongTimeoutMs));
        closeWith(1006, QStringLiteral("No answer to ping"));
    });
    lessonEndTimer_.setSingleShot(true);
    // On expiry the remaining time is computed again instead of closing outright, because the wait
    // may have been capped at an hour or the clock may have moved.
    connect(&lessonEndTimer_, &QTimer::timeout, this, [this] { armLessonEnd(); });
    // A move of the clock re-arms the timer against the new time, whether it went forward or back.
    connect(&hub_.clock(), &DevClock::moved, this, &ChatSession::armLessonEnd);
    armLessonEnd();
    // The greeting is a JSON text frame with the server time and ping interval, sent before any
    // binary traffic.
    if (hub_.options().greeting) {
        const nlohmann::json hello = {{"type", "hello"},
                                      {"serverTime", isoTime(hub_.clock().now()).toStdString()},
                                      {"pingIntervalMs", hub_.options().pingIntervalMs}};
        socket_->sendTextMessage(QString::fromStdString(hello.dump()));
    }
}

// Disconnects first so that aborting the socket cannot call back into finish on a session being
// destroyed; a finished session's socket is not aborted again.
ChatSession::~ChatSession() {
    if (!socket_)
        return;
    socket_->disconnect(this);
    if (!finished_)
        socket_->abort();
}

// Schedules the lesson-end close; it does nothing for a trial, which has no lessonEndAt, or after
// finish.
void ChatSession::armLessonEnd() {
    if (!claim_.lessonEndAt || finished_)
        return;
    const qint64 remaining = hub_.clock().now().msecsTo(*claim_.lessonEndAt);
    if (remaining <= 0) {
        // Not inside the constructor or a clock signal: the hub must know the session first.
        QTimer::singleShot(0, this, [this] { closeWith(4001, QStringLiteral("Lesson over")); });
        return;
    }
    // QTimer takes an int, so waits are capped at one hour and re-armed on expiry: 2.5 hours left
    // runs as 1 h, 1 h and 0.5 h before the close with 4001.
    lessonEndTimer_.start(int(std::min<qint64>(remaining, 3600 * 1000)));
}

// Starts a server-side close only once; later calls, and calls after finish, do nothing. The
// answer stops at once. Any code but 1006 sends a close frame, and finish follows when Qt reports
// the disconnect.
void ChatSession::closeWith(int code, const QString& reason) {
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
    socket_->close(QWebSocketProtocol::CloseCode(code), reason);
}

void ChatSession::onBinary(const QByteArray& frame) {
    Message message;
    // A frame that does not parse as a Message is logged and dropped; the connection stays open.
    if (!message.ParseFromArray(frame.constData(), int(frame.size()))) {
        logLine(QStringLiteral("Chat %1: dropped a frame of %2 bytes that is not a Message")
                    .arg(userId())
                    .arg(frame.size()));
        return;
    }
    switch (message.payload_case()) {
        case Message::kEvent:
            // AUDIO_START cuts off any answer still streaming or still being synthesized, and
            // begins a fresh utterance.
            if (message.event().kind() == wire::EVENT_KIND_AUDIO_START) {
                stopAnswer();
                collecting_ = true;
                utterance_.clear();
            } else if (message.event().kind() == wire::EVENT_KIND_AUDIO_END) {
                // The board image is optional: it is read only when the attribute exists and holds
                // a string.
                QString imageDataUrl;
                const auto& fields = message.event().attributes().fields();
                if (auto it = fields.find("imageDataUrl");
                    it != fields.end() && it->second.has_string_value())
                    imageDataUrl = QString::fromStdString(it->second.string_value());
                onAudioEnd(imageDataUrl);
            }
            return;
        case Message::kBinary:
            // Binary payloads of other kinds are ignored without a log line.
            if (message.binary().kind() != wire::BINARY_KIND_AUDIO)
                return;
            if (!collecting_) {
                logLine(QStringLiteral("Chat %1: ignored audio outside an utterance").arg(userId()));
                return;
            }
            // A chunk that would push the utterance past maxUtteranceBytes is dropped, and what
            // was collected so far is kept. The default is 5 × 60 × 16000 × 2 = 9 600 000 bytes.
            if (utterance_.size() + qsizetype(message.binary().data().size()) >
                hub_.options().maxUtteranceBytes) {
                logLine(QStringLiteral("Chat %1: utterance too long, dropped the rest of its audio")
                            .arg(userId()));
                return;
            }
            utterance_.append(message.binary().data().data(), qsizetype(message.binary().data().size()));
            return;
        // Other payloads, including a Message with none set, are ignored.
        default:
            return;
    }
}

void ChatSession::onAudioEnd(const QString& imageDataUrl) {
    // Ends collection and takes the buffer, leaving utterance_ empty for the next AUDIO_START.
    collecting_ = false;
    const QByteArray audio = std::exchange(utterance_, QByteArray());
    // The utterance is kept for the hub even when it later turns out to be silent.
    hub_.keepUtterance(userId(), audio);
    // Energy is measured on the wire format, 16 kHz mono, in 20 ms frames.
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
    // Duration uses 32 bytes per millisecond (16000 samples × 2 bytes / 1000), so 48 000 bytes are
    // logged as 1500 ms.
    logLine(QStringLiteral("Chat %1: utterance of %2 ms, %3 ms voiced%4")
                .arg(userId())
                .arg(audio.size() / 32)
                .arg(voicedMs)
                .arg(mentionsBoard ? QStringLiteral(", with the board") : QString()));
    // Too little voiced audio (under 160 ms by default) ends the turn with an AUDIO_INPUT_EMPTY
    // error and no answer audio.
    if (voicedMs < hub_.options().minimumVoicedMs) {
        Message m;
        m.mutable_error()->set_code(wire::ERROR_CODE_AUDIO_INPUT_EMPTY);
        m.mutable_error()->set_reason("No speech was heard");
        send(serialized(m));
        return;
    }
    // The generation ties the TTS callback to this turn. A later AUDIO_START, a close or finish
    // bumps answerGeneration_ through stopAnswer, so a late result is thrown away.
    const quint64 generation = ++answerGeneration_;
    // The reply counter advances even if synthesis later fails.
    const QString reply = hub_.nextReply(userId(), mentionsBoard);
    hub_.tts().synthesize(reply, this, [this, generation, reply](const QByteArray& pcm) {
        if (generation != answerGeneration_ || finished_)
            return;
        // An empty result counts as a synthesis failure.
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
    // The optional events go out before the audio in this order: AUDIO_START, then the transcript
    // event of an out-of-contract kind carrying the reply text.
    if (hub_.options().audioStartEvent)
        send(eventMessage(wire::EVENT_KIND_AUDIO_START));
    if (hub_.options().unknownEvents) {
        Message m;
        m.mutable_event()->set_kind(static_cast<wire::EventKind>(kTranscriptEventKind));
        (*m.mutable_event()->mutable_attributes()->mutable_fields())["text"].set_string_value(
            text.toStdString());
        send(serialized(m));
    }
    // The buffer is replaced and the pace clock restarts, so pacing counts from this answer's
    // first byte.
    answer_ = pcm;
    answerSent_ = 0;
    answerClock_.start();
    answerTimer_.start(hub_.options().answerChunkMs);
    // The first call runs now rather than at the first tick, so the lead goes out at once.
    streamNext();
}

void ChatSession::streamNext() {
    // Real-time pace with a small lead, so the listener's buffer never runs dry.
    const qint64 leadMs = 3 * hub_.options().answerChunkMs;
    // With the default 100 ms chunks the lead is 300 ms. At the start due is 9600 bytes, so three
    // chunks of 3200 bytes go out at once, then about one more per tick. Due never passes the
    // buffer size.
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
    // After the last byte the turn ends with AUDIO_END and, if enabled,
    // ASSISTANT_RESPONSE_COMPLETED.
    if (answerSent_ >= answer_.size()) {
        answerTimer_.stop();
        answer_.clear();
        answerSent_ = 0;
        send(eventMessage(wire::EVENT_KIND_AUDIO_END));
        if (hub_.options().responseCompletedEvent)
            send(eventMessage(wire::EVENT_KIND_ASSISTANT_RESPONSE_COMPLETED));
    }
}

void ChatSession::stopAnswer() {
    // Bumping the generation also discards a TTS result still pending, not only audio being
    // streamed.
    ++answerGeneration_;
    answerTimer_.stop();
    answer_.clear();
    answerSent_ = 0;
}

void ChatSession::sendPing() {
    if (finished_)
        return;
    socket_->ping();
    // The pong deadline counts from the first unanswered ping, because a running timer is not
    // restarted; 0 turns the check off.
    if (hub_.options().pongTimeoutMs > 0 && !pongTimer_.isActive())
        pongTimer_.start(hub_.options().pongTimeoutMs);
}

void ChatSession::send(const std::string& bytes) {
    // Once finished nothing more is written, so late callbacks may call send without checking.
    if (finished_)
        return;
    socket_->sendBinaryMessage(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

void ChatSession::finish() {
    // finish runs once, whether reached from disconnected or from closeWith(1006).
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
    // Examples: a server close with 1011 leaves the token reusable and one with 4001 spends it. A
    // peer close with 1000, 1001 or 4999 spends it, and one with 4000 does not. A connection lost
    // without any close frame keeps it reusable.
    bool reusable = true;
    if (serverCloseCode_)
        reusable = *serverCloseCode_ == 1006 || *serverCloseCode_ == 1011 || *serverCloseCode_ == 1012;
    else if (peerSentClose_)
        reusable = peerCode != 4999 && peerCode != QWebSocketProtocol::CloseCodeNormal &&
                   peerCode != QWebSocketProtocol::CloseCodeGoingAway;
    logLine(QStringLiteral("Chat %1: connection ended (%2)")
                .arg(userId())
                .arg(serverCloseCode_ ? QStringLiteral("closed by the service with %1").arg(*serverCloseCode_)
                                      : QStringLiteral("close code %1").arg(peerCode)));
    // The hub handles ended straight away on this thread. deleteLater keeps the object alive until
    // control returns to the event loop, so the hub and any caller still on the stack can use it.
    emit ended(this, reusable);
    deleteLater();
}

// Closes sessions on account events: revoked bearer tokens and suspended users both get code 3000.
ChatHub::ChatHub(AccountRegistry& accounts, DevClock& clock, Tts& tts, QString boardFolder,
                 ChatOptions options, QObject* parent)
    : QObject(parent),
      accounts_(accounts),
      clock_(clock),
      tts_(tts),
      boardFolder_(std::move(boardFolder)),
      options_(options) {
    // A token that stops being valid ends the lessons opened with it; so does a suspension.
    connect(&accounts_, &AccountRegistry::tokensRevoked, this, [this](qint64, const QStringList& tokens) {
        closeWhere(3000, QStringLiteral("Signed in elsewhere"),
                   [&](const ChatSession& s) { return tokens.contains(s.bearerToken()); });
    });
    connect(&accounts_, &AccountRegistry::userForbidden, this, [this](qint64 userId) {
        closeWhere(3000, QStringLiteral("Forbidden"),
                   [&](const ChatSession& s) { return s.userId() == userId; });
    });
}

ChatHub::~ChatHub() = default;

void ChatHub::attach(QWebSocketServer& server) {
    // One signal may stand for several connections, so the queue is drained fully.
    connect(&server, &QWebSocketServer::newConnection, this, [this, &server] {
        while (server.hasPendingConnections())
            adopt(std::unique_ptr<QWebSocket>(server.nextPendingConnection()));
    });
}

// Replaces the whole list; each entry is compared field by field in originAllowed.
void ChatHub::setAllowedOrigins(const QStringList& origins) {
    allowedOrigins_.clear();
    for (const QString& origin : origins) allowedOrigins_ << QUrl(origin);
}

bool ChatHub::originAllowed(const QString& origin) const {
    const QUrl url(origin, QUrl::StrictMode);
    // An origin is a scheme, a host and a port; a path of "/" is tolerated, anything more is not one.
    if (!url.isValid() || !url.userInfo().isEmpty() || (!url.path().isEmpty() && url.path() != u'/') ||
        url.hasQuery() || url.hasFragment())
        return false;
    return std::any_of(allowedOrigins_.begin(), allowedOrigins_.end(), [&](const QUrl& allowed) {
        // QUrl keeps scheme and host in lower case.
        return url.scheme() == allowed.scheme() && url.host() == allowed.host() &&
               url.port() == allowed.port();
    });
}

UpgradeVerdict ChatHub::refuse(int status, const QString& code, const QString& detail, const QString& why) {
    logLine(QStringLiteral("Refused a lesson connection (%1): %2").arg(status).arg(why));
    return UpgradeVerdict::refuse(status, errorBody(code, detail));
}

// The first failing check decides the answer, in this order: path, method, injected stall and
// refusals, authorization, suspension, origin, connection token, open lesson. Only after all of
// them pass is the token marked active and a claim stored.
UpgradeVerdict ChatHub::vet(const RequestHead& head) {
    const QUrl url = head.url();
    if (url.path() != QLatin1String("/ws/chat/"))
        return refuse(404, QStringLiteral("NOT_FOUND"), QString(),
                      QStringLiteral("no socket at ") + url.path());
    if (head.method != "GET")
        return refuse(405, QStringLiteral("METHOD_NOT_ALLOWED"), QString(),
                      QStringLiteral("method ") + QString::fromLatin1(head.method));
    // Injected stalls and refusals come before authentication, so they hit any request to the
    // right path and method.
    if (stallNext_) {
        stallNext_ = false;
        logLine(QStringLiteral("Stalling a lesson handshake for %1 ms (injected)").arg(options_.stallMs));
        return UpgradeVerdict::stall(options_.stallMs);
    }
    if (refuseCount_ > 0) {
        --refuseCount_;
        return refuse(503, QStringLiteral("SERVICE_UNAVAILABLE"),
                      QStringLiteral("服务暂时不可用，请稍后再试"), QStringLiteral("injected refusal"));
    }
    const QString bearer = AccountRegistry::bearerToken(head.header("authorization"));
    Account* account = accounts_.authenticate(head.header("authorization"));
    if (!account)
        return refuse(401, QStringLiteral("NOT_AUTHENTICATED"), QStringLiteral("登录已失效，请重新登录"),
                      QStringLiteral("missing, unknown or revoked authorization"));
    if (account->forbidden)
        return refuse(403, QStringLiteral("PERMISSION_DENIED"), QStringLiteral("帐号已被停用"),
                      QStringLiteral("user %1 is suspended").arg(account->id));
    const QString origin = QString::fromLatin1(head.header("origin"));
    if (!originAllowed(origin))
        return refuse(403, QStringLiteral("ORIGIN_NOT_ALLOWED"), QString(),
                      QStringLiteral("origin \"%1\"").arg(origin));
    const QUrlQuery query(url);
    const bool trial = query.queryItemValue(QStringLiteral("trial")) == QLatin1String("1");
    const QString scheduleText = query.queryItemValue(QStringLiteral("scheduleId"));
    // A non-numeric scheduleId becomes 0 through QString::toLongLong and must then match like any
    // other id.
    const std::optional<qint64> scheduleId =
        scheduleText.isEmpty() ? std::nullopt : std::optional<qint64>(scheduleText.toLongLong());
    const QString ct = query.queryItemValue(QStringLiteral("ct"), QUrl::FullyDecoded);
    ConnectionToken* token = nullptr;
    // Without connection tokens (the pre-check gave none) the client sends "ct" as a bare key.
    if (options_.connectionTokens || !ct.isEmpty()) {
        // With tokens switched off but a ct given, the ct is still checked. A missing ct while
        // tokens are on leaves token null and is refused.
        token = ct.isEmpty() ? nullptr : accounts_.connectionToken(ct);
        const bool usable = token && token->userId == account->id &&
                            (token->state == ConnectionToken::State::released ||
                             token->state == ConnectionToken::State::issued) &&
                            clock_.now() <= token->expiresAt;
        if (!usable)
            return refuse(403, QStringLiteral("CONNECTION_TOKEN_INVALID"),
                          QStringLiteral("连接已失效，请重新进入课堂"),
                          QStringLiteral("connection token unknown, used, expired or of another user"));
        // trial and scheduleId must be exactly what the pre-check recorded in the token.
        if (trial != token->trial || scheduleId != token->scheduleId)
            return refuse(400, QStringLiteral("LESSON_MISMATCH"), QString(),
                          QStringLiteral("\"trial\" or \"scheduleId\" does not match the pre-check"));
    }
    if (!lessonOpen(*account, trial, scheduleId, clock_.now()))
        return refuse(403, QStringLiteral("NO_OPEN_LESSON"), QStringLiteral("当前没有正在进行的课程"),
                      QStringLiteral("user %1 has no %2 open now")
                          .arg(account->id)
                          .arg(trial ? QStringLiteral("trial") : QStringLiteral("lesson")));
    // The token turns active only here, after every check, so a refused request never uses it up.
    if (token)
        accounts_.setConnectionTokenState(ct, ConnectionToken::State::active);
    ChatClaim claim{account->id, token ? ct : QString(), bearer, std::nullopt};
    // lessonOpen has already required a schedule for a non-trial lesson, so schedule is not null
    // here.
    if (!trial)
        claim.lessonEndAt = account->schedule->endAt;
    // The claim waits under the peer port until adopt finds a socket with that port.
    claims_[head.peerPort] = claim;
    // A handshake that fails after vetting must not keep the token in use.
    const quint16 peer = head.peerPort;
    // If no socket takes the claim within 20 s, the claim is dropped and a still-active token goes
    // back to released. The ct comparison leaves a newer claim for another token on the same port
    // alone.
    QTimer::singleShot(20000, this, [this, peer, ct = claim.connectionToken] {
        auto it = claims_.find(peer);
        if (it == claims_.end() || it->second.connectionToken != ct)
            return;
        claims_.erase(it);
        if (ConnectionToken* t = accounts_.connectionToken(ct);
            t && t->state == ConnectionToken::State::active)
            accounts_.setConnectionTokenState(ct, ConnectionToken::State::released);
    });
    return UpgradeVerdict::accept();
}

void ChatHub::adopt(std::unique_ptr<QWebSocket> socket) {
    // Sockets that were never vetted, or whose claim already lapsed, are closed with a
    // policy-violation code.
    auto claim = claims_.find(socket->peerPort());
    if (claim == claims_.end()) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Not vetted"));
        socket.release()->deleteLater();
        return;
    }
    const ChatClaim vetted = claim->second;
    claims_.erase(claim);
    auto* session = new ChatSession(*this, std::move(socket), vetted);
    connect(session, &ChatSession::ended, this, &ChatHub::onEnded);
    logLine(QStringLiteral("Chat %1: connected").arg(vetted.userId));
    // The older session is told to close with 3003 before the map points to the new one. Its ended
    // arrives later, finds another session in the map and leaves the entry.
    if (auto previous = sessions_.find(vetted.userId); previous != sessions_.end())
        previous->second->closeWith(3003, QStringLiteral("Signed in elsewhere"));
    sessions_[vetted.userId] = session;
    // An injected close code applies to the next session only and fires on the next event-loop
    // turn; the guard skips it if the session is already gone.
    if (const auto code = std::exchange(nextCloseCode_, std::nullopt)) {
        const QPointer<ChatSession> guard(session);
        QTimer::singleShot(0, this, [guard, code] {
            if (guard)
                guard->closeWith(*code, QStringLiteral("Injected fault"));
        });
    }
}

void ChatHub::onEnded(ChatSession* session, bool tokenReusable) {
    // Only an entry still pointing at this very session is removed.
    if (auto it = sessions_.find(session->userId()); it != sessions_.end() && it->second == session)
        sessions_.erase(it);
    if (session->connectionToken().isEmpty())
        return;
    // Only an active token changes: released lets the client reconnect with it, and spent does
    // not.
    if (ConnectionToken* token = accounts_.connectionToken(session->connectionToken()))
        if (token->state == ConnectionToken::State::active)
            accounts_.setConnectionTokenState(
                session->connectionToken(),
                tokenReusable ? ConnectionToken::State::released : ConnectionToken::State::spent);
}

void ChatHub::closeCurrent(int code, std::optional<qint64> userId) {
    closeWhere(code, QStringLiteral("Injected fault"),
               [&](const ChatSession& s) { return !userId || s.userId() == *userId; });
}

void ChatHub::closeWhere(int code, const QString& reason,
                         const std::function<bool(const ChatSession&)>& which) {
    // Targets are collected first as guarded pointers, because closeWith(1006) finishes a session
    // at once and onEnded then erases it from sessions_ in the middle of the loop.
    std::vector<QPointer<ChatSession>> targets;
    for (const auto& [id, session] : sessions_)
        if (which(*session))
            targets.emplace_back(session);
    for (const auto& session : targets)
        if (session)
            session->closeWith(code, reason);
}

std::optional<QByteArray> ChatHub::lastBoardImage(qint64 userId) const {
    auto it = boardImages_.find(userId);
    if (it == boardImages_.end())
        return std::nullopt;
    return it->second;
}

std::optional<QByteArray> ChatHub::lastUtterance(qint64 userId) const {
    auto it = utterances_.find(userId);
    if (it == utterances_.end())
        return std::nullopt;
    return it->second;
}

// The latest image is always kept in memory. With a folder configured it is also written there as
// <userId>.png, overwriting the previous one; a write failure is only logged.
void ChatHub::keepBoardImage(qint64 userId, const QByteArray& png) {
    boardImages_[userId] = png;
    if (boardFolder_.isEmpty())
        return;
    QDir().mkpath(boardFolder_);
    QString error;
    if (!writeOwnerOnly(QDir(boardFolder_).filePath(QStringLiteral("%1.png").arg(userId)), png, error))
        logError(QStringLiteral("Failed to keep the board image of user %1: %2").arg(userId).arg(error));
}

QString ChatHub::nextReply(qint64 userId, bool mentionsBoard) {
    // One counter per user serves both lists: the eighth reply (n = 7) is board reply 7 % 3 = 1 or
    // ordinary reply 7 % 6 = 1.
    const int n = replyCounters_[userId]++;
    if (mentionsBoard)
        return QString::fromUtf8(kBoardReplies[n % std::size(kBoardReplies)]);
    return QString::fromUtf8(kReplies[n % std::size(kReplies)]);
}

}  // namespace orvela::devserver
