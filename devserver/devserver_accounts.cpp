/*
 * Holds the service's users and sign-in state in memory: seven seeded accounts plus those
 * registered by phone, bearer tokens mapped to user ids, six-digit sign-in codes per phone with a
 * lock after repeated wrong guesses, and connection tokens that let a lesson socket open or
 * resume. Changes to registered users, client ids, bearer tokens and connection tokens call
 * saveSessions(), which writes them to the file named by keepSessionsIn(). Before that call the
 * file name is empty and saving does nothing. Codes, locks, forbidden flags and lesson cases live
 * only in memory. All times come from DevClock, so moving the service clock expires codes, locks
 * and tokens.
 */
#include "devserver/devserver_accounts.h"

#include "devserver/devserver_files.h"
#include "devserver/devserver_log.h"

#include <QFile>
#include <QRandomGenerator>

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

namespace orvela::devserver {

namespace {
// This table is read both ways, by toString() and by lessonCaseFromString(), so a new case needs
// an entry here to have a name.
const std::pair<LessonCase, const char*> kCaseNames[] = {
    {LessonCase::trial, "trial"},           {LessonCase::trialOver, "trialOver"},
    {LessonCase::scheduled, "scheduled"},   {LessonCase::insufficientBalance, "insufficientBalance"},
    {LessonCase::noSchedule, "noSchedule"},
};

// The lifetimes are in seconds: codes last 300, connection tokens 600, and a phone lock 900.
constexpr qint64 kCodeLifetimeSeconds = 5 * 60;
constexpr qint64 kConnectionTokenLifetimeSeconds = 10 * 60;
constexpr int kMaxWrongCodes = 5;
constexpr qint64 kPhoneLockSeconds = 15 * 60;
// This caps the number of phones with a code waiting, so the codes table cannot grow without
// bound.
constexpr std::size_t kMaxWaitingCodes = 10000;

// The texts are compared as UTF-8 bytes. Different lengths fail at once; equal lengths go to
// sodium_memcmp, whose running time does not depend on where the bytes differ.
bool sameText(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    return x.size() == y.size() && sodium_memcmp(x.constData(), y.constData(), size_t(x.size())) == 0;
}

// "spent" is absent from this table. saveSessions() never writes spent tokens, and
// restoreSessions() throws on a state name not found here.
const std::pair<ConnectionToken::State, const char*> kTokenStates[] = {
    {ConnectionToken::State::issued, "issued"},
    {ConnectionToken::State::active, "active"},
    {ConnectionToken::State::released, "released"},
};

const char* toString(ConnectionToken::State state) {
    for (const auto& [value, name] : kTokenStates)
        if (value == state)
            return name;
    return "spent";
}

// An empty text becomes JSON null rather than "".
nlohmann::ordered_json textOrNull(const QString& text) {
    if (text.isEmpty())
        return nullptr;
    return text.toStdString();
}
}  // namespace

// Integers are accepted only when they equal one of the three subject constants. Strings must be
// exactly "math", "english" or "chinese", case-sensitive; anything else, and any other JSON type,
// gives nullopt.
std::optional<int> subjectFromJson(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        const int code = value.get<int>();
        if (code == kSubjectMath || code == kSubjectEnglish || code == kSubjectChinese)
            return code;
        return std::nullopt;
    }
    if (value == "math")
        return kSubjectMath;
    if (value == "english")
        return kSubjectEnglish;
    if (value == "chinese")
        return kSubjectChinese;
    return std::nullopt;
}

// An unknown subject (nullopt) counts as taking pictures; only English does not.
bool takesBoardPictures(std::optional<int> subject) {
    return subject != kSubjectEnglish;
}

QString toString(LessonCase lessonCase) {
    for (const auto& [value, name] : kCaseNames)
        if (value == lessonCase)
            return QString::fromLatin1(name);
    // An enum value missing from kCaseNames is named "trial".
    return QStringLiteral("trial");
}

std::optional<LessonCase> lessonCaseFromString(const QString& text) {
    for (const auto& [value, name] : kCaseNames)
        if (text == QLatin1String(name))
            return value;
    return std::nullopt;
}

// Offsets add up: two calls with 1000 move the clock 2000 ms. The moved() signal lets listeners
// recheck times that depend on the clock.
void DevClock::advance(qint64 milliseconds) {
    offsetMs_ += milliseconds;
    emit moved();
}

// Five 32-bit words from the system generator are each written as 8 zero-padded lowercase hex
// digits. The word 0xab becomes "000000ab", so every token is 40 characters long.
QString randomToken() {
    quint32 words[5];
    QRandomGenerator::system()->fillRange(words);
    QString text;
    for (quint32 w : words) text += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    return text;
}

// The time is in UTC with milliseconds and a trailing Z, a form that restoreSessions() parses back
// with Qt::ISODateWithMs.
QString isoTime(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

AccountRegistry::AccountRegistry(DevClock& clock, QString baseUrl, QString seedPassword, QObject* parent)
    : QObject(parent), clock_(clock), baseUrl_(std::move(baseUrl)) {
    seed(seedPassword);
}

// Seeds are rebuilt on every start, each with a new random clientId and the same password.
// saveSessions() writes only ids from 2001 up as registered users, so for seeds 1001–1007 only
// their clientIds come back from the file. A scheduled seed's lesson starts 60 s after
// construction and lasts 20 minutes, in math unless the seed names a subject.
void AccountRegistry::seed(const QString& seedPassword) {
    struct Seed {
        qint64 id;
        const char* name;
        const char* phone;
        const char* color;
        const char* rank;
        int lessons;
        bool bound;
        LessonCase lessonCase;
        std::optional<int> subject = std::nullopt;
    };
    const Seed seeds[] = {
        {1001, "试听小明", "13800000001", "#4A90E2", "新手小老师", 0, false, LessonCase::trial},
        {1002, "试听结束小红", "13800000002", "#E94E77", "新手小老师", 1, false, LessonCase::trialOver},
        {1003, "上课小刚", "13800000003", "#50B86C", "金牌小老师", 12, true, LessonCase::scheduled},
        {1004, "余额不足小丽", "13800000004", "#F5A623", "银牌小老师", 5, true,
         LessonCase::insufficientBalance},
        {1005, "没有课的小华", "13800000005", "#9B59B6", "铜牌小老师", 3, true, LessonCase::noSchedule},
        {1006, "英语课小芳", "13800000006", "#1ABC9C", "银牌小老师", 8, true, LessonCase::scheduled,
         kSubjectEnglish},
        {1007, "语文课小军", "13800000007", "#E67E22", "银牌小老师", 6, true, LessonCase::scheduled,
         kSubjectChinese},
    };
    for (const Seed& s : seeds) {
        Account a;
        a.id = s.id;
        a.name = QString::fromUtf8(s.name);
        a.phone = QString::fromLatin1(s.phone);
        a.password = seedPassword;
        a.huaweiOpenId = QStringLiteral("hw-open-%1").arg(s.id);
        a.backgroundColor = QString::fromLatin1(s.color);
        a.rankTitle = QString::fromUtf8(s.rank);
        a.lessonCount = s.lessons;
        a.isBound = s.bound;
        a.lessonCase = s.lessonCase;
        a.subject = s.subject;
        a.clientId = randomToken();
        if (a.lessonCase == LessonCase::scheduled) {
            const QDateTime start = clock_.now().addSecs(60);
            a.schedule = makeSchedule(start, start.addSecs(20 * 60), a.subject.value_or(kSubjectMath));
        }
        accounts_.push_back(std::move(a));
    }
}

bool AccountRegistry::keepSessionsIn(const QString& file, QString& error) {
    QFile in(file);
    if (in.exists()) {
        QString problem;
        if (!in.open(QIODevice::ReadOnly)) {
            problem = in.errorString();
        } else {
            const auto sessions = nlohmann::json::parse(in.readAll().toStdString(), nullptr, false);
            in.close();
            if (sessions.is_discarded() || !sessions.is_object()) {
                problem = QStringLiteral("it is not a JSON object");
            } else {
                // All or nothing: a file that fails half-way leaves no half of it behind.
                const auto accounts = accounts_;
                const auto tokens = tokens_;
                const auto connectionTokens = connectionTokens_;
                const qint64 nextUserId = nextUserId_;
                try {
                    restoreSessions(sessions);
                } catch (const std::exception& e) {
                    problem = QString::fromUtf8(e.what());
                    accounts_ = accounts;
                    tokens_ = tokens;
                    connectionTokens_ = connectionTokens;
                    nextUserId_ = nextUserId;
                }
            }
        }
        if (problem.isEmpty()) {
            logLine(QStringLiteral("Took back the sessions of the last run from %1").arg(file));
        } else {
            // Kept for a person to look at; the service starts as if it had none.
            const QString aside =
                QStringLiteral("%1.unreadable-%2")
                    .arg(file, QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")));
            if (!QFile::rename(file, aside)) {
                error =
                    QStringLiteral("cannot read %1 (%2) nor move it aside to %3").arg(file, problem, aside);
                return false;
            }
            logError(QStringLiteral("Cannot read the sessions file %1: %2. Kept it as %3 and started without "
                                    "the sign-ins of the last run.")
                         .arg(file, problem, aside));
        }
    }
    sessionsFile_ = file;
    saveSessions();
    return true;
}

// registerPhone() saves, but sessionsFile_ is still empty while this runs, so nothing is written
// half-way. Each restored user first gets a fresh id, then the saved one. nextUserId_ is raised
// past every saved id: saved ids 2001 and 2003 leave it at least 2004.
void AccountRegistry::restoreSessions(const nlohmann::json& sessions) {
    for (const auto& user : sessions.at("registered")) {
        Account& a = registerPhone(QString::fromStdString(user.at("phone").get<std::string>()));
        a.id = user.at("id").get<qint64>();
        a.name = QString::fromStdString(user.at("name").get<std::string>());
        nextUserId_ = std::max(nextUserId_, a.id + 1);
    }
    // Ids with no live account are skipped. Only a key that is not a number aborts the restore.
    for (const auto& [id, clientId] : sessions.at("clientIds").items()) {
        bool ok = false;
        const qint64 userId = QString::fromStdString(id).toLongLong(&ok);
        if (!ok)
            throw std::invalid_argument("the key \"" + id + "\" of \"clientIds\" is not a user id");
        if (Account* a = byId(userId))
            a->clientId = QString::fromStdString(clientId.get<std::string>());
    }
    // Tokens are taken as saved, even for users that no longer exist; authenticate() then returns
    // null for them through byId().
    for (const auto& [token, userId] : sessions.at("tokens").items())
        tokens_[QString::fromStdString(token)] = userId.get<qint64>();
    const QDateTime now = clock_.now();
    for (const auto& [token, entry] : sessions.at("connectionTokens").items()) {
        const QDateTime expiresAt = QDateTime::fromString(
            QString::fromStdString(entry.at("expiresAt").get<std::string>()), Qt::ISODateWithMs);
        // Files of earlier versions kept only tokens that could still resume a lesson.
        const std::string stateName =
            entry.contains("state") ? entry.at("state").get<std::string>() : "active";
        const auto state = std::find_if(std::begin(kTokenStates), std::end(kTokenStates),
                                        [&](const auto& s) { return stateName == s.second; });
        if (state == std::end(kTokenStates))
            throw std::invalid_argument("connection token state \"" + stateName + "\" is unknown");
        const auto& schedule = entry.at("scheduleId");
        ConnectionToken restored{
            .userId = entry.at("userId").get<qint64>(),
            .trial = entry.at("trial").get<bool>(),
            .scheduleId = schedule.is_null() ? std::nullopt : std::optional<qint64>(schedule.get<qint64>()),
            .expiresAt = expiresAt,
            .state = state->first};
        // A lesson that was open when the service stopped ended abnormally: its token resumes it,
        // counted from now as any dropped connection.
        if (restored.state == ConnectionToken::State::active) {
            restored.state = ConnectionToken::State::released;
            restored.expiresAt = now.addSecs(kConnectionTokenLifetimeSeconds);
        }
        // Issued and released tokens keep their saved expiry and are dropped once it has passed.
        // An active token was just given a fresh 600 s, so it always survives this check.
        if (!restored.expiresAt.isValid() || restored.expiresAt < now)
            continue;
        connectionTokens_[QString::fromStdString(token)] = restored;
    }
}

// Deleted accounts and spent connection tokens are left out. A failed write is only logged, and
// the in-memory state stays as it is.
void AccountRegistry::saveSessions() const {
    if (sessionsFile_.isEmpty())
        return;
    nlohmann::ordered_json registered = nlohmann::ordered_json::array();
    nlohmann::ordered_json clientIds = nlohmann::ordered_json::object();
    for (const Account& a : accounts_) {
        if (a.deleted)
            continue;
        clientIds[std::to_string(a.id)] = a.clientId.toStdString();
        if (a.id >= 2001)
            registered.push_back(
                {{"id", a.id}, {"phone", a.phone.toStdString()}, {"name", a.name.toStdString()}});
    }
    nlohmann::ordered_json tokens = nlohmann::ordered_json::object();
    for (const auto& [token, userId] : tokens_) tokens[token.toStdString()] = userId;
    nlohmann::ordered_json connectionTokens = nlohmann::ordered_json::object();
    for (const auto& [token, entry] : connectionTokens_) {
        if (entry.state == ConnectionToken::State::spent)
            continue;
        connectionTokens[token.toStdString()] = {
            {"userId", entry.userId},
            {"trial", entry.trial},
            {"scheduleId", entry.scheduleId ? nlohmann::ordered_json(*entry.scheduleId) : nullptr},
            {"expiresAt", isoTime(entry.expiresAt).toStdString()},
            {"state", toString(entry.state)}};
    }
    const nlohmann::ordered_json sessions = {{"registered", registered},
                                             {"clientIds", clientIds},
                                             {"tokens", tokens},
                                             {"connectionTokens", connectionTokens}};
    QString error;
    if (!writeOwnerOnly(sessionsFile_, QByteArray::fromStdString(sessions.dump(2)) + '\n', error))
        logError(QStringLiteral("Failed to save the sessions: %1").arg(error));
}

// Each call takes a new schedule id, so every setCase() to scheduled gives the lesson a different
// id.
Schedule AccountRegistry::makeSchedule(const QDateTime& startAt, const QDateTime& endAt, int subject) {
    return Schedule{.scheduleId = nextScheduleId_++, .subject = subject, .startAt = startAt, .endAt = endAt};
}

// Deleted accounts stay in the list with their flag set, so all three lookups skip them and their
// ids are not looked up again.
Account* AccountRegistry::byId(qint64 id) {
    auto it = std::find_if(accounts_.begin(), accounts_.end(),
                           [&](const Account& a) { return a.id == id && !a.deleted; });
    return it == accounts_.end() ? nullptr : &*it;
}

Account* AccountRegistry::byPhone(const QString& phone) {
    auto it = std::find_if(accounts_.begin(), accounts_.end(),
                           [&](const Account& a) { return a.phone == phone && !a.deleted; });
    return it == accounts_.end() ? nullptr : &*it;
}

Account* AccountRegistry::byHuaweiOpenId(const QString& openId) {
    auto it = std::find_if(accounts_.begin(), accounts_.end(),
                           [&](const Account& a) { return a.huaweiOpenId == openId && !a.deleted; });
    return it == accounts_.end() ? nullptr : &*it;
}

// An integer is a user id. A string is tried first as a phone number, then as a numeric id:
// "13800000003" finds account 1003 by phone, while "1003" matches no phone and is read as id 1003.
// Any other JSON type gives null.
Account* AccountRegistry::find(const nlohmann::json& idOrPhone) {
    if (idOrPhone.is_number_integer())
        return byId(idOrPhone.get<qint64>());
    if (!idOrPhone.is_string())
        return nullptr;
    const QString text = QString::fromStdString(idOrPhone.get<std::string>());
    if (Account* a = byPhone(text))
        return a;
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    return ok ? byId(id) : nullptr;
}

// The name ends in the phone's last four characters, so 13912345678 gives "新同学5678". The log names
// the new id, not the phone.
Account& AccountRegistry::registerPhone(const QString& phone) {
    Account a;
    a.id = nextUserId_++;
    a.name = QStringLiteral("新同学%1").arg(phone.right(4));
    a.phone = phone;
    a.backgroundColor = QStringLiteral("#4A90E2");
    a.rankTitle = QStringLiteral("新手小老师");
    a.lessonCase = LessonCase::trial;
    a.clientId = randomToken();
    accounts_.push_back(std::move(a));
    logLine(QStringLiteral("Registered user %1 for a new phone number").arg(accounts_.back().id));
    saveSessions();
    return accounts_.back();
}

// tokensRevoked is emitted for the old tokens before the new one exists, so listeners never see
// the new token revoked.
QString AccountRegistry::issueToken(qint64 userId) {
    // Signing in here signs the user out everywhere else.
    revokeBearerTokens(userId);
    QString token = randomToken();
    tokens_[token] = userId;
    saveSessions();
    return token;
}

// The scheme word is "Token ", not "Bearer ". "Token abc" gives "abc"; "Bearer abc" or "Token "
// alone give an empty string, which authenticate() rejects.
QString AccountRegistry::bearerToken(const QByteArray& authorizationHeader) {
    static const QByteArray prefix = QByteArrayLiteral("Token ");
    if (!authorizationHeader.startsWith(prefix))
        return {};
    return QString::fromLatin1(authorizationHeader.mid(prefix.size()));
}

Account* AccountRegistry::authenticate(const QByteArray& authorizationHeader) {
    const QString token = bearerToken(authorizationHeader);
    if (token.isEmpty())
        return nullptr;
    auto it = tokens_.find(token);
    if (it == tokens_.end())
        return nullptr;
    return byId(it->second);
}

// The revoked tokens are collected so the signal can name them. Saving and emitting happen only
// when at least one token was removed.
void AccountRegistry::revokeBearerTokens(qint64 userId) {
    QStringList revoked;
    for (auto it = tokens_.begin(); it != tokens_.end();) {
        if (it->second == userId) {
            revoked << it->first;
            it = tokens_.erase(it);
        } else {
            ++it;
        }
    }
    if (!revoked.isEmpty()) {
        saveSessions();
        emit tokensRevoked(userId, revoked);
    }
}

void AccountRegistry::revokeTokens(qint64 userId) {
    revokeBearerTokens(userId);
    revokeConnectionTokens(userId);
}

// The signal fires only on a change to forbidden; lifting the ban is silent. Nothing is saved,
// because the flag is not part of the sessions file.
void AccountRegistry::setForbidden(qint64 userId, bool forbidden) {
    Account* a = byId(userId);
    if (!a || a->forbidden == forbidden)
        return;
    a->forbidden = forbidden;
    if (forbidden)
        emit userForbidden(userId);
}

// A lesson already scheduled follows the new subject, and nullopt falls back to math.
void AccountRegistry::setSubject(qint64 userId, std::optional<int> subject) {
    Account* a = byId(userId);
    if (!a)
        return;
    a->subject = subject;
    if (a->schedule)
        a->schedule->subject = subject.value_or(kSubjectMath);
}

// Tokens are revoked before the flag is set. The account stays in the list but is no longer found,
// and saveSessions() drops it from the file.
void AccountRegistry::deleteAccount(qint64 userId) {
    revokeTokens(userId);
    if (Account* a = byId(userId))
        a->deleted = true;
    saveSessions();
}

// This runs at the start of issueCode() and redeemCode() rather than on a timer, so entries expire
// when they are next touched. An entry whose time equals now is still kept.
void AccountRegistry::forgetExpiredCodes() {
    const QDateTime now = clock_.now();
    std::erase_if(codes_, [&](const auto& entry) { return entry.second.expiresAt < now; });
    std::erase_if(lockedPhones_, [&](const auto& entry) { return entry.second < now; });
    // Wrong guesses count only while a code or a lock is there to guess at.
    std::erase_if(wrongCodes_, [&](const auto& entry) {
        return !codes_.count(entry.first) && !lockedPhones_.count(entry.first);
    });
}

std::optional<QString> AccountRegistry::issueCode(const QString& phone) {
    forgetExpiredCodes();
    // A phone that already has a code waiting can always get a new one, even when the table is
    // full. The new code replaces the old and clears its used flag, but its wrong-guess count
    // stays.
    if (lockedPhones_.count(phone) || (!codes_.count(phone) && codes_.size() >= kMaxWaitingCodes))
        return std::nullopt;
    const QString code =
        QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
    codes_[phone] = IssuedCode{code, clock_.now().addSecs(kCodeLifetimeSeconds), false};
    lastCodePhone_ = phone;
    return code;
}

AccountRegistry::CodeCheck AccountRegistry::redeemCode(const QString& phone, const QString& code) {
    forgetExpiredCodes();
    if (lockedPhones_.count(phone))
        return CodeCheck::locked;
    auto it = codes_.find(phone);
    // A guess counts as wrong only when the phone has a code. A code that was already used also
    // fails, so reusing a correct code adds to the count.
    if (it == codes_.end() || it->second.used || !sameText(it->second.code, code)) {
        // The fifth wrong guess locks the phone for 900 s and removes both its code and its count,
        // so the next code starts from zero. For example, four wrong guesses followed by the right
        // code give ok and clear the count.
        if (it != codes_.end() && ++wrongCodes_[phone] >= kMaxWrongCodes) {
            lockedPhones_[phone] = clock_.now().addSecs(kPhoneLockSeconds);
            wrongCodes_.erase(phone);
            codes_.erase(it);
            logLine(QStringLiteral("Locked sign-in by code for a phone after %1 wrong codes")
                        .arg(kMaxWrongCodes));
            return CodeCheck::locked;
        }
        return CodeCheck::wrong;
    }
    it->second.used = true;
    wrongCodes_.erase(phone);
    return CodeCheck::ok;
}

// Expired codes are not pruned here, so an expired or used code may still be returned.
std::optional<QString> AccountRegistry::lastCode(const QString& phone) const {
    auto it = codes_.find(phone);
    if (it == codes_.end())
        return std::nullopt;
    return it->second.code;
}

// This looks only at the phone given the most recent code. If that code is gone, the answer is
// nullopt even while other phones have codes waiting.
std::optional<std::pair<QString, QString>> AccountRegistry::lastCodeAny() const {
    if (!lastCodePhone_)
        return std::nullopt;
    const auto it = codes_.find(*lastCodePhone_);
    if (it == codes_.end())
        return std::nullopt;
    return std::make_pair(*lastCodePhone_, it->second.code);
}

QString AccountRegistry::issueConnectionToken(qint64 userId, bool trial, std::optional<qint64> scheduleId) {
    // Forget what can no longer be used, so the table stays small.
    const QDateTime now = clock_.now();
    // Spent tokens go at once, and issued or released tokens go once expired. Active tokens stay
    // whatever their expiry.
    std::erase_if(connectionTokens_, [&](const auto& entry) {
        return entry.second.state == ConnectionToken::State::spent ||
               (entry.second.state != ConnectionToken::State::active && entry.second.expiresAt < now);
    });
    QString token = randomToken();
    connectionTokens_[token] = ConnectionToken{.userId = userId,
                                               .trial = trial,
                                               .scheduleId = scheduleId,
                                               .expiresAt = now.addSecs(kConnectionTokenLifetimeSeconds)};
    saveSessions();
    return token;
}

// The pointer refers into the map and is meant for immediate use.
ConnectionToken* AccountRegistry::connectionToken(const QString& token) {
    auto it = connectionTokens_.find(token);
    return it == connectionTokens_.end() ? nullptr : &it->second;
}

// Releasing a token restarts its 600 s window, so a dropped lesson can be resumed within that time
// from the moment of release.
void AccountRegistry::setConnectionTokenState(const QString& token, ConnectionToken::State state) {
    ConnectionToken* entry = connectionToken(token);
    if (!entry || entry->state == state)
        return;
    entry->state = state;
    if (state == ConnectionToken::State::released)
        entry->expiresAt = clock_.now().addSecs(kConnectionTokenLifetimeSeconds);
    saveSessions();
}

// Tokens are only marked spent here; the next issueConnectionToken() prunes them, and
// saveSessions() already leaves them out.
void AccountRegistry::revokeConnectionTokens(qint64 userId) {
    for (auto& [token, entry] : connectionTokens_)
        if (entry.userId == userId)
            entry.state = ConnectionToken::State::spent;
    saveSessions();
}

// Any old schedule is discarded, even when the new case is also scheduled. By default the lesson
// starts 60 s from now and ends 20 minutes after its start. Nothing is saved, since cases are not
// in the sessions file.
void AccountRegistry::setCase(qint64 userId, LessonCase lessonCase, std::optional<QDateTime> startAt,
                              std::optional<QDateTime> endAt) {
    Account* a = byId(userId);
    if (!a)
        return;
    a->lessonCase = lessonCase;
    a->schedule.reset();
    if (lessonCase == LessonCase::scheduled) {
        const QDateTime start = startAt.value_or(clock_.now().addSecs(60));
        a->schedule =
            makeSchedule(start, endAt.value_or(start.addSecs(20 * 60)), a->subject.value_or(kSubjectMath));
    }
}

nlohmann::ordered_json AccountRegistry::authUserJson(const Account& account, const QString& token) const {
    return {
        {"id", account.id},
        {"avatarUrl", QStringLiteral("%1/avatars/%2.png").arg(baseUrl_).arg(account.id).toStdString()},
        {"name", account.name.toStdString()},
        {"phone", textOrNull(account.phone)},
        {"backgroundColor", account.backgroundColor.toStdString()},
        {"clientId", account.clientId.toStdString()},
        {"token", token.toStdString()},
        {"isBound", account.isBound},
        {"isTrialOver", account.lessonCase == LessonCase::trialOver},
        {"lessonCount", account.lessonCount},
        {"rankTitle", textOrNull(account.rankTitle)},
    };
}

}  // namespace orvela::devserver
