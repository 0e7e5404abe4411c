#pragma once
// The accounts of the local lesson service: seeded users (one for every case the client
// tells apart), bearer tokens, one-time sign-in codes, one-time connection tokens, and the
// service clock that tests can move. Accounts are reseeded at every start; what a real service
// keeps in its database across a restart (the accounts registered by phone, bearer tokens,
// connection tokens, client ids) is kept in a sessions file of the data folder when one is given.
//
// Thread contract: the owning thread only (the server's event loop).

#include <QDateTime>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <optional>

namespace orvela::devserver {

// What the lesson pre-check answers for a user.
enum class LessonCase { trial, trialOver, scheduled, insufficientBalance, noSchedule };

[[nodiscard]] QString toString(LessonCase lessonCase);
[[nodiscard]] std::optional<LessonCase> lessonCaseFromString(const QString& text);

// Subject codes on the wire.
inline constexpr int kSubjectMath = 1;
inline constexpr int kSubjectEnglish = 2;
inline constexpr int kSubjectChinese = 3;

// "math", "english", "chinese" or the code itself; none for anything else.
[[nodiscard]] std::optional<int> subjectFromJson(const nlohmann::json& value);
// Whether lessons of a subject look at the board's picture (English lessons are spoken only).
[[nodiscard]] bool takesBoardPictures(std::optional<int> subject);

// The service's clock: the system clock plus an offset that the control API moves.
class DevClock final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    [[nodiscard]] QDateTime now() const { return QDateTime::currentDateTimeUtc().addMSecs(offsetMs_); }
    void advance(qint64 milliseconds);
    [[nodiscard]] qint64 offsetMs() const { return offsetMs_; }

signals:
    void moved();

private:
    qint64 offsetMs_ = 0;
};

struct Schedule {
    qint64 scheduleId = 0;
    int subject = kSubjectMath;
    QDateTime startAt;
    QDateTime endAt;
};

struct Account {
    qint64 id = 0;
    QString name;
    QString phone;
    QString password;
    QString huaweiOpenId;
    QString backgroundColor;  // "#RRGGBB"
    QString rankTitle;
    int lessonCount = 0;
    bool isBound = false;
    LessonCase lessonCase = LessonCase::trial;
    // The subject of the account's lessons; a trial without one has no subject.
    std::optional<int> subject;
    std::optional<Schedule> schedule;
    QString clientId;
    bool deleted = false;
    // Suspended: the token is still known, but every operation is forbidden (403).
    bool forbidden = false;
};

// A one-time connection token from the pre-check. It is redeemed by the first successful
// handshake; a connection that drops abnormally releases it so that the client's reconnect
// with the same token succeeds, every other ending spends it. An issued token must be used
// within ten minutes, a released one resumed within ten minutes of its drop; a lesson open when
// the service stopped counts as dropped at the next start, however long ago its token was issued.
struct ConnectionToken {
    qint64 userId = 0;
    bool trial = false;
    std::optional<qint64> scheduleId;
    QDateTime expiresAt;
    enum class State { issued, active, released, spent } state = State::issued;
};

class AccountRegistry final : public QObject {
    Q_OBJECT
public:
    // `baseUrl` makes the avatar addresses; `seedPassword` is every seeded user's password.
    AccountRegistry(DevClock& clock, QString baseUrl, QString seedPassword, QObject* parent = nullptr);

    // Takes back the sessions of an earlier run from `file` (when it exists) and writes them
    // there from now on. False with `error` set when the file exists but cannot be read.
    bool keepSessionsIn(const QString& file, QString& error);

    [[nodiscard]] const std::deque<Account>& accounts() const { return accounts_; }
    [[nodiscard]] Account* byId(qint64 id);
    [[nodiscard]] Account* byPhone(const QString& phone);
    [[nodiscard]] Account* byHuaweiOpenId(const QString& openId);
    // A new trial account for a phone signing in with a code for the first time.
    Account& registerPhone(const QString& phone);

    // Bearer tokens. A sign-in invalidates the user's earlier tokens (one device at a time).
    [[nodiscard]] QString issueToken(qint64 userId);
    // The account an "authorization" header value ("Token …") belongs to, or null.
    [[nodiscard]] Account* authenticate(const QByteArray& authorizationHeader);
    // The bearer token of an "authorization" header value (empty when it is not one).
    [[nodiscard]] static QString bearerToken(const QByteArray& authorizationHeader);
    void revokeTokens(qint64 userId);
    void deleteAccount(qint64 userId);
    void setForbidden(qint64 userId, bool forbidden);
    // A subject for the user's lessons (its current schedule too); none: no subject (trial only).
    void setSubject(qint64 userId, std::optional<int> subject);

    // One-time sign-in codes: six digits, valid for five minutes, used once. Five wrong codes for
    // a phone lock it for fifteen minutes (even the right code is refused then), as a real
    // service does against guessing; expired codes are forgotten. `issueCode` gives none while
    // the phone is locked or too many codes are waiting.
    enum class CodeCheck { ok, wrong, locked };
    [[nodiscard]] std::optional<QString> issueCode(const QString& phone);
    [[nodiscard]] CodeCheck redeemCode(const QString& phone, const QString& code);
    [[nodiscard]] std::optional<QString> lastCode(const QString& phone) const;
    [[nodiscard]] std::optional<std::pair<QString, QString>> lastCodeAny() const;

    // Connection tokens.
    QString issueConnectionToken(qint64 userId, bool trial, std::optional<qint64> scheduleId);
    [[nodiscard]] ConnectionToken* connectionToken(const QString& token);
    // Moves a token on (issued → active → released or spent) and keeps that across a restart.
    void setConnectionTokenState(const QString& token, ConnectionToken::State state);
    void revokeConnectionTokens(qint64 userId);

    // Case changes from the control API; a scheduled case takes start and end (defaults:
    // one minute from now, twenty minutes long).
    void setCase(qint64 userId, LessonCase lessonCase, std::optional<QDateTime> startAt = std::nullopt,
                 std::optional<QDateTime> endAt = std::nullopt);

    // A user named by id (a JSON number or decimal text) or by phone.
    [[nodiscard]] Account* find(const nlohmann::json& idOrPhone);

    // The AuthUser JSON of an account with the given token.
    [[nodiscard]] nlohmann::ordered_json authUserJson(const Account& account, const QString& token) const;

signals:
    // Bearer tokens of a user stopped being valid (signed in elsewhere, revoked, deleted).
    void tokensRevoked(qint64 userId, const QStringList& tokens);
    // A user may no longer do anything (suspended).
    void userForbidden(qint64 userId);

private:
    void seed(const QString& seedPassword);
    [[nodiscard]] Schedule makeSchedule(const QDateTime& startAt, const QDateTime& endAt, int subject);
    void revokeBearerTokens(qint64 userId);
    void restoreSessions(const nlohmann::json& sessions);
    // Writes the sessions file (when one is kept); a failure is logged, the service goes on.
    void saveSessions() const;

    DevClock& clock_;
    QString baseUrl_;
    std::deque<Account> accounts_;
    std::map<QString, qint64> tokens_;  // bearer token → user id
    struct IssuedCode {
        QString code;
        QDateTime expiresAt;
        bool used = false;
    };
    void forgetExpiredCodes();
    std::map<QString, IssuedCode> codes_;        // phone → latest code
    std::map<QString, int> wrongCodes_;          // phone → wrong codes since its last success
    std::map<QString, QDateTime> lockedPhones_;  // phone → locked until
    std::optional<QString> lastCodePhone_;
    std::map<QString, ConnectionToken> connectionTokens_;
    qint64 nextUserId_ = 2001;
    QString sessionsFile_;
    qint64 nextScheduleId_ = 501;
};

// 2^160 of randomness as 40 hexadecimal digits.
[[nodiscard]] QString randomToken();
// The server's time format: ISO-8601 in UTC with milliseconds ("2024-05-01T09:30:00.000Z").
[[nodiscard]] QString isoTime(const QDateTime& time);

}  // namespace orvela::devserver
