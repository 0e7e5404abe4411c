/*
 * Vets lesson WebSocket upgrades and tracks the sessions they open. vet runs on the request head,
 * records a ChatClaim under the peer port and marks the connection token active. adopt later pairs
 * the arriving socket with that claim and creates a ChatSession, closing any older one for the
 * same user. When a session ends, onEnded removes it and sets its token released or spent. Account
 * events and the control API close sessions through closeWhere, and the hub answers for each
 * user's last utterance and board image and keeps a reply counter per user.
 */
#include "devserver/devserver_chat_hub.h"

#include "devserver/devserver_accounts.h"
#include "devserver/devserver_chat_session.h"
#include "devserver/devserver_files.h"
#include "devserver/devserver_log.h"

#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

namespace orvela::devserver {

namespace {
// Reply texts cycled per user by nextReply.
const char* const kReplies[] = {
    "老师，我听懂了！您讲得真清楚。",       "原来是这样呀，可以再举一个例子吗？",
    "嗯嗯，我记下来了。那下一步怎么做呢？", "老师，这里我有点不明白，能再讲一遍吗？",
    "太好了，我学会了！谢谢老师。",         "哇，好有意思！我还想知道更多。",
};
const char* const kBoardReplies[] = {
    "我看到白板上的内容了，老师画得真好！",
    "老师，白板上写的这个我看明白了。",
    "我看了白板，原来要这样做呀！",
};

// Whether `account` has the lesson open now that a socket with these keys asks for.
bool lessonOpen(const Account& account, bool trial, std::optional<qint64> scheduleId, const QDateTime& now) {
    // Trial: only the account's case counts. Scheduled: the id must match and now must fall in
    // [startAt, endAt).
    if (trial)
        return account.lessonCase == LessonCase::trial;
    return account.lessonCase == LessonCase::scheduled && account.schedule &&
           scheduleId == account.schedule->scheduleId && account.schedule->startAt <= now &&
           now < account.schedule->endAt;
}
}  // namespace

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
        // Matching uses the bearer token recorded at vetting time, so only sessions opened with a
        // revoked token are closed.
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
    connect(&server, &QWebSocketServer::newConnection, this, [this, &server] {
        // Drains every pending connection, since one newConnection may announce several.
        while (server.hasPendingConnections())
            adopt(std::unique_ptr<QWebSocket>(server.nextPendingConnection()));
    });
}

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
    // An absent port compares as -1, so an entry with an explicit port does not match an origin
    // without one.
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

// The first failing check decides the answer, checked in the same order as the branches below; the
// token is marked active and the claim stored only when all of them pass.
UpgradeVerdict ChatHub::vet(const RequestHead& head) {
    const QUrl url = head.url();
    if (url.path() != QLatin1String("/ws/chat/"))
        return refuse(404, QStringLiteral("NOT_FOUND"), QString(),
                      QStringLiteral("no socket at ") + url.path());
    if (head.method != "GET")
        return refuse(405, QStringLiteral("METHOD_NOT_ALLOWED"), QString(),
                      QStringLiteral("method ") + QString::fromLatin1(head.method));
    if (stallNext_) {
        stallNext_ = false;
        logLine(QStringLiteral("Stalling a lesson handshake for %1 ms (injected)").arg(options_.stallMs));
        return UpgradeVerdict::stall(options_.stallMs);
    }
    // Each injected refusal is used up by one request, which gets 503.
    if (refuseCount_ > 0) {
        --refuseCount_;
        return refuse(503, QStringLiteral("SERVICE_UNAVAILABLE"),
                      QStringLiteral("服务暂时不可用，请稍后再试"), QStringLiteral("injected refusal"));
    }
    // The raw bearer is kept in the claim so that a later revocation can find this session.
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
    const std::optional<qint64> scheduleId =
        scheduleText.isEmpty() ? std::nullopt : std::optional<qint64>(scheduleText.toLongLong());
    const QString ct = query.queryItemValue(QStringLiteral("ct"), QUrl::FullyDecoded);
    ConnectionToken* token = nullptr;
    // Without connection tokens (the pre-check gave none) the client sends "ct" as a bare key.
    if (options_.connectionTokens || !ct.isEmpty()) {
        // Without ct while tokens are required, token stays null and the request is refused as
        // invalid.
        token = ct.isEmpty() ? nullptr : accounts_.connectionToken(ct);
        // Usable means the same user, issued or released, and not past expiresAt; the expiry
        // instant itself still passes.
        const bool usable = token && token->userId == account->id &&
                            (token->state == ConnectionToken::State::released ||
                             token->state == ConnectionToken::State::issued) &&
                            clock_.now() <= token->expiresAt;
        if (!usable)
            return refuse(403, QStringLiteral("CONNECTION_TOKEN_INVALID"),
                          QStringLiteral("连接已失效，请重新进入课堂"),
                          QStringLiteral("connection token unknown, used, expired or of another user"));
        if (trial != token->trial || scheduleId != token->scheduleId)
            return refuse(400, QStringLiteral("LESSON_MISMATCH"), QString(),
                          QStringLiteral("\"trial\" or \"scheduleId\" does not match the pre-check"));
    }
    if (!lessonOpen(*account, trial, scheduleId, clock_.now()))
        return refuse(403, QStringLiteral("NO_OPEN_LESSON"), QStringLiteral("当前没有正在进行的课程"),
                      QStringLiteral("user %1 has no %2 open now")
                          .arg(account->id)
                          .arg(trial ? QStringLiteral("trial") : QStringLiteral("lesson")));
    // Marking the token active waits for every check, so refused requests leave it untouched.
    if (token)
        accounts_.setConnectionTokenState(ct, ConnectionToken::State::active);
    ChatClaim claim{account->id, token ? ct : QString(), bearer, std::nullopt};
    if (!trial)
        claim.lessonEndAt = account->schedule->endAt;
    // A second vetted request from the same peer port replaces the first claim.
    claims_[head.peerPort] = claim;
    // A handshake that fails after vetting must not keep the token in use.
    const quint16 peer = head.peerPort;
    // After 20 s an unclaimed entry is dropped and its token, if still active, is released for
    // another attempt.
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
    // The socket's peer port is the only link back to its vetting.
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
    // The older session's ended arrives later and finds the new session in the map, so it leaves
    // the entry in place.
    if (auto previous = sessions_.find(vetted.userId); previous != sessions_.end())
        previous->second->closeWith(3003, QStringLiteral("Signed in elsewhere"));
    sessions_[vetted.userId] = session;
    // A pending injected close code is consumed by this one session.
    if (const auto code = std::exchange(nextCloseCode_, std::nullopt)) {
        const QPointer<ChatSession> guard(session);
        QTimer::singleShot(0, this, [guard, code] {
            if (guard)
                guard->closeWith(*code, QStringLiteral("Injected fault"));
        });
    }
}

// tokenReusable comes from ChatSession::finish; an empty token means the lesson ran without one.
void ChatHub::onEnded(ChatSession* session, bool tokenReusable) {
    if (auto it = sessions_.find(session->userId()); it != sessions_.end() && it->second == session)
        sessions_.erase(it);
    if (session->connectionToken().isEmpty())
        return;
    if (ConnectionToken* token = accounts_.connectionToken(session->connectionToken()))
        if (token->state == ConnectionToken::State::active)
            accounts_.setConnectionTokenState(
                session->connectionToken(),
                tokenReusable ? ConnectionToken::State::released : ConnectionToken::State::spent);
}

// Without a user id, every open session is closed.
void ChatHub::closeCurrent(int code, std::optional<qint64> userId) {
    closeWhere(code, QStringLiteral("Injected fault"),
               [&](const ChatSession& s) { return !userId || s.userId() == *userId; });
}

void ChatHub::closeWhere(int code, const QString& reason,
                         const std::function<bool(const ChatSession&)>& which) {
    // Guarded pointers survive a session that finishes and is erased while the loop runs.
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

// A failed write leaves the memory copy in place and is only logged.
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
    // Both lists share the counter: n = 4 gives board reply 4 % 3 = 1 or ordinary reply 4 % 6 = 4.
    const int n = replyCounters_[userId]++;
    if (mentionsBoard)
        return QString::fromUtf8(kBoardReplies[n % std::size(kBoardReplies)]);
    return QString::fromUtf8(kReplies[n % std::size(kReplies)]);
}

}  // namespace orvela::devserver
