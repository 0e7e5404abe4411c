#include "devserver/devserver_control.h"

#include "devserver/devserver.h"
#include "devserver/devserver_gate.h"
#include "devserver/devserver_log.h"
#include "devserver/devserver_reply.h"
#include "devserver/devserver_tts.h"

#include <QDir>
#include <QDirIterator>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QUrlQuery>

#include <variant>

#include <sodium.h>

namespace orvela::devserver {

namespace {
using json = nlohmann::ordered_json;

const int kFaultCloseCodes[] = {1006, 1011, 1012, 3000, 3003, 4001, 4002, 4003};

Reply ok(const json& body = json::object()) {
    return Reply::json(body);
}

// The switchable behaviour of the lesson socket, as JSON keys.
struct Switch {
    const char* key;
    bool ChatOptions::*member;
};
const Switch kSwitches[] = {
    {"connectionTokens", &ChatOptions::connectionTokens},
    {"greeting", &ChatOptions::greeting},
    {"audioStartEvent", &ChatOptions::audioStartEvent},
    {"responseCompletedEvent", &ChatOptions::responseCompletedEvent},
    {"unknownEvents", &ChatOptions::unknownEvents},
};

json behaviourJson(const ChatOptions& options) {
    json body = json::object();
    for (const Switch& s : kSwitches) body[s.key] = options.*s.member;
    body["pingIntervalMs"] = options.pingIntervalMs;
    body["pongTimeoutMs"] = options.pongTimeoutMs;
    return body;
}

json subjectJson(std::optional<int> subject) {
    return subject ? json(*subject) : json(nullptr);
}

QStringList filesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

constexpr qint64 kTenYearsSeconds = 10LL * 366 * 24 * 3600;
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// The fields of a control call's body, each read with its type and range. The first field that
// is wrong becomes the answer (400 naming it), so no value of the wrong type reaches the service.
class Fields {
public:
    enum class Need { optional, required };

    explicit Fields(const nlohmann::json& body) : body_(body) {}

    [[nodiscard]] bool has(const char* key) const { return body_.contains(key); }

    std::optional<qint64> integer(const char* key, qint64 min, qint64 max, Need need = Need::required) {
        const auto* value = find(key, need, QStringLiteral("a whole number from %1 to %2").arg(min).arg(max));
        if (!value)
            return std::nullopt;
        // Unsigned values above the signed range and fractions are refused alike.
        if (!value->is_number_integer() ||
            (value->is_number_unsigned() && value->get<quint64>() > quint64(max)) ||
            value->get<qint64>() < min || value->get<qint64>() > max)
            return wrong(key, QStringLiteral("a whole number from %1 to %2").arg(min).arg(max));
        return value->get<qint64>();
    }

    std::optional<bool> boolean(const char* key, Need need = Need::required) {
        const auto* value = find(key, need, QStringLiteral("true or false"));
        if (!value)
            return std::nullopt;
        if (!value->is_boolean())
            return wrong(key, QStringLiteral("true or false"));
        return value->get<bool>();
    }

    // A text among `allowed` (any text when `allowed` is empty).
    std::optional<QString> text(const char* key, const QStringList& allowed = {},
                                Need need = Need::required) {
        const QString expected = allowed.isEmpty() ? QStringLiteral("a text") : allowed.join(u'|');
        const auto* value = find(key, need, expected);
        if (!value)
            return std::nullopt;
        if (!value->is_string())
            return wrong(key, expected);
        const QString text = QString::fromStdString(value->get<std::string>());
        if (!allowed.isEmpty() && !allowed.contains(text))
            return wrong(key, expected);
        return text;
    }

    // A user by id or phone: none (and a problem) for a value of another type; a user that
    // does not exist is the caller's 404.
    std::optional<nlohmann::json> user(Need need = Need::required) {
        const QString expected = QStringLiteral("a user id or phone number");
        const auto* value = find("user", need, expected);
        if (!value)
            return std::nullopt;
        if (!value->is_number_integer() && !value->is_string())
            return wrong("user", expected);
        return *value;
    }

    // A subject name or code ("math", 1, …); `null` is a subject only where `nullable`.
    std::optional<std::optional<int>> subject(bool nullable, Need need = Need::required) {
        const QString expected =
            QStringLiteral("math|english|chinese|1|2|3") + (nullable ? QStringLiteral("|null") : QString());
        const auto* value = find("subject", need, expected);
        if (!value)
            return std::nullopt;
        if (value->is_null() && nullable)
            return std::optional<int>();
        const auto subject = subjectFromJson(*value);
        if (!subject)
            return wrong("subject", expected);
        return subject;
    }

    [[nodiscard]] const std::optional<Reply>& problem() const { return problem_; }

private:
    const nlohmann::json* find(const char* key, Need need, const QString& expected) {
        if (problem_)
            return nullptr;
        const auto it = body_.find(key);
        if (it != body_.end())
            return &*it;
        if (need == Need::required)
            wrong(key, expected);
        return nullptr;
    }

    std::nullopt_t wrong(const char* key, const QString& expected) {
        if (!problem_)
            problem_ = Reply::error(400, QStringLiteral("INVALID_FIELD"),
                                    QStringLiteral("\"%1\" must be %2").arg(QLatin1String(key), expected));
        return std::nullopt;
    }

    const nlohmann::json& body_;
    std::optional<Reply> problem_;
};

Reply noSuchUser(const nlohmann::json& user) {
    return Reply::error(404, QStringLiteral("NO_SUCH_USER"),
                        QStringLiteral("no user %1").arg(QString::fromStdString(user.dump())));
}

QStringList caseNames() {
    return {toString(LessonCase::trial), toString(LessonCase::trialOver), toString(LessonCase::scheduled),
            toString(LessonCase::insufficientBalance), toString(LessonCase::noSchedule)};
}

json toJson(const QStringList& list) {
    json array = json::array();
    for (const QString& s : list) array.push_back(s.toStdString());
    return array;
}
}  // namespace

ControlApi::ControlApi(DevServer& server, QString secret, QObject* parent)
    : QObject(parent),
      server_(server),
      authorization_("Bearer " + secret.toLatin1()),
      http_(std::make_unique<QHttpServer>()) {
    http_->setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        writeReply(std::move(responder), answer(request));
    });
}

ControlApi::~ControlApi() {
    // The gate hands its sockets to the HTTP server: it goes first.
    gate_.reset();
}

quint16 ControlApi::listen(quint16 port, QString& error) {
    // Plain HTTP through the same front door as the service: bounded connections, and a body over
    // the limit is refused on its head, never read.
    gate_ = std::make_unique<ConnectionGate>(*http_, nullptr, [](const RequestHead&) {
        return UpgradeVerdict::refuse(404, errorBody(QStringLiteral("NOT_FOUND")));
    });
    gate_->maxConnections = maxConnections;
    if (!gate_->listen(QHostAddress::LocalHost, port, std::nullopt, error)) {
        error += QStringLiteral(" (for the control API)");
        return 0;
    }
    port_ = gate_->port();
    return port_;
}

std::optional<Reply> ControlApi::refuseCaller(const QHttpServerRequest& request) const {
    // A page that rebinds its own name to 127.0.0.1 still sends that name as the host.
    const QByteArray host = requestHeader(request, "host").toLower();
    const QByteArray port = ':' + QByteArray::number(port_);
    if (host != "127.0.0.1" + port && host != "localhost" + port)
        return Reply::error(
            403, QStringLiteral("HOST_NOT_ALLOWED"),
            QStringLiteral("\"Host\" must be 127.0.0.1%1 or localhost%1").arg(QString::fromLatin1(port)));
    const QByteArray authorization = requestHeader(request, "authorization");
    if (authorization.size() != authorization_.size() ||
        sodium_memcmp(authorization.constData(), authorization_.constData(), size_t(authorization.size())) !=
            0) {
        Reply reply = Reply::error(
            401, QStringLiteral("NOT_AUTHENTICATED"),
            QStringLiteral("\"Authorization: Bearer <controlSecret>\" (see devserver.json) is required"));
        reply.headers.emplace_back("WWW-Authenticate", "Bearer");
        return reply;
    }
    if (request.method() == QHttpServerRequest::Method::Post &&
        requestMediaType(request) != "application/json")
        return Reply::error(415, QStringLiteral("UNSUPPORTED_MEDIA_TYPE"),
                            QStringLiteral("\"Content-Type\" must be application/json"));
    return std::nullopt;
}

Reply ControlApi::answer(const QHttpServerRequest& request) {
    using Method = QHttpServerRequest::Method;
    using Need = Fields::Need;
    const QString path = request.url().path();
    const QUrlQuery query(request.url());
    const bool post = request.method() == Method::Post;
    if (auto refused = refuseCaller(request))
        return *refused;
    if (request.body().size() > 64 * 1024)
        return Reply::error(413, QStringLiteral("PAYLOAD_TOO_LARGE"));
    nlohmann::json body = nlohmann::json::object();
    if (post && !request.body().isEmpty()) {
        if (!jsonNestingWithin(request.body(), kMaxJsonDepth))
            return Reply::error(400, QStringLiteral("MALFORMED_JSON"),
                                QStringLiteral("the body nests deeper than %1").arg(kMaxJsonDepth));
        body = nlohmann::json::parse(request.body().toStdString(), nullptr, false);
        if (body.is_discarded() || !body.is_object())
            return Reply::error(400, QStringLiteral("MALFORMED_JSON"),
                                QStringLiteral("the body must be a JSON object"));
    }
    Fields fields(body);

    if (path == QLatin1String("/state") && !post) {
        json users = json::array();
        for (const Account& a : server_.accounts().accounts()) {
            if (a.deleted)
                continue;
            json user = {{"id", a.id},
                         {"phone", a.phone.toStdString()},
                         {"name", a.name.toStdString()},
                         {"case", toString(a.lessonCase).toStdString()},
                         {"subject", subjectJson(a.subject)},
                         {"forbidden", a.forbidden},
                         {"connected", server_.chat().connected(a.id)}};
            if (a.schedule)
                user["schedule"] = {{"scheduleId", a.schedule->scheduleId},
                                    {"subject", a.schedule->subject},
                                    {"lessonStartAt", isoTime(a.schedule->startAt).toStdString()},
                                    {"lessonEndAt", isoTime(a.schedule->endAt).toStdString()}};
            users.push_back(user);
        }
        return ok({{"serviceBaseUrl", server_.baseUrl().toStdString()},
                   {"port", server_.port()},
                   {"controlPort", server_.controlPort()},
                   {"serverTime", isoTime(server_.clock().now()).toStdString()},
                   {"clockOffsetMs", server_.clock().offsetMs()},
                   {"connections", server_.chat().sessionCount()},
                   {"updateVersion", server_.updates().version().toStdString()},
                   {"behaviour", behaviourJson(server_.chat().options())},
                   {"users", users}});
    }
    if (path == QLatin1String("/code") && !post) {
        if (query.hasQueryItem(QStringLiteral("phone"))) {
            const QString phone = query.queryItemValue(QStringLiteral("phone"));
            const auto code = server_.accounts().lastCode(phone);
            if (!code)
                return Reply::error(404, QStringLiteral("NO_CODE"));
            return ok({{"phone", phone.toStdString()}, {"code", code->toStdString()}});
        }
        const auto last = server_.accounts().lastCodeAny();
        if (!last)
            return Reply::error(404, QStringLiteral("NO_CODE"));
        return ok({{"phone", last->first.toStdString()}, {"code", last->second.toStdString()}});
    }
    if (path == QLatin1String("/board") && !post) {
        const json user = query.queryItemValue(QStringLiteral("user")).toStdString();
        Account* account = server_.accounts().find(user);
        if (!account)
            return noSuchUser(user);
        const auto png = server_.chat().lastBoardImage(account->id);
        if (!png)
            return Reply::error(404, QStringLiteral("NO_BOARD_IMAGE"));
        return Reply::bytes(*png, "image/png");
    }
    if (path == QLatin1String("/utterance") && !post) {
        const json user = query.queryItemValue(QStringLiteral("user")).toStdString();
        Account* account = server_.accounts().find(user);
        if (!account)
            return noSuchUser(user);
        const auto pcm = server_.chat().lastUtterance(account->id);
        if (!pcm)
            return Reply::error(404, QStringLiteral("NO_UTTERANCE"));
        return Reply::bytes(*pcm, "audio/L16;rate=16000;channels=1");
    }
    if (path == QLatin1String("/behaviour") && !post)
        return ok(behaviourJson(server_.chat().options()));
    if (path == QLatin1String("/uploads") && !post)
        return ok({{"objects", toJson(filesUnder(server_.storageFolder()))}});
    if (path == QLatin1String("/crash-reports") && !post)
        return ok(server_.crashIntake().listing());
    if (!post)
        return Reply::error(404, QStringLiteral("NOT_FOUND"));

    // A user named in the body (`user` as read by `fields`), or the answer that refuses it.
    const auto account = [&](const std::optional<json>& user) -> std::variant<Account*, Reply> {
        if (fields.problem())
            return *fields.problem();
        Account* found = server_.accounts().find(*user);
        if (!found)
            return noSuchUser(*user);
        return found;
    };

    if (path == QLatin1String("/faults/crash-intake")) {
        const auto status = fields.integer("status", 0, 599);
        const auto count = fields.integer("count", 0, 1000000, Need::optional);
        const auto retryAfter = fields.integer("retryAfterSeconds", -1, 1000000, Need::optional);
        if (fields.problem())
            return *fields.problem();
        if (*status != 0 && *status < 400)
            return Reply::error(400, QStringLiteral("INVALID_FIELD"),
                                QStringLiteral("\"status\" must be 0 or 400-599"));
        server_.crashIntake().setFault({.status = int(*status),
                                        .remaining = int(count.value_or(1)),
                                        .retryAfterSeconds = int(retryAfter.value_or(-1))});
        return ok();
    }
    if (path == QLatin1String("/users/case")) {
        const auto user = fields.user();
        const auto lessonCase = fields.text("case", caseNames());
        const auto subject = fields.subject(false, Need::optional);
        const auto startIn =
            fields.integer("startInSeconds", -kTenYearsSeconds, kTenYearsSeconds, Need::optional);
        const auto duration = fields.integer("durationSeconds", 0, kTenYearsSeconds, Need::optional);
        auto named = account(user);
        if (auto* refused = std::get_if<Reply>(&named))
            return *refused;
        const qint64 id = std::get<Account*>(named)->id;
        if (subject)
            server_.accounts().setSubject(id, *subject);
        std::optional<QDateTime> start;
        std::optional<QDateTime> end;
        if (startIn)
            start = server_.clock().now().addSecs(*startIn);
        if (duration)
            end = start.value_or(server_.clock().now().addSecs(60)).addSecs(*duration);
        const LessonCase chosen = *lessonCaseFromString(*lessonCase);
        server_.accounts().setCase(id, chosen, start, end);
        logLine(QStringLiteral("User %1 is now in the case %2").arg(id).arg(toString(chosen)));
        return ok();
    }
    if (path == QLatin1String("/users/subject")) {
        const auto user = fields.user();
        const auto subject = fields.subject(true);
        auto named = account(user);
        if (auto* refused = std::get_if<Reply>(&named))
            return *refused;
        const qint64 id = std::get<Account*>(named)->id;
        server_.accounts().setSubject(id, *subject);
        logLine(QStringLiteral("User %1 now learns subject %2")
                    .arg(id)
                    .arg(*subject ? QString::number(**subject) : QStringLiteral("none")));
        return ok();
    }
    if (path == QLatin1String("/users/forbid")) {
        const auto user = fields.user();
        const auto forbidden = fields.boolean("forbidden");
        auto named = account(user);
        if (auto* refused = std::get_if<Reply>(&named))
            return *refused;
        const qint64 id = std::get<Account*>(named)->id;
        server_.accounts().setForbidden(id, *forbidden);
        logLine(QStringLiteral("User %1 is %2")
                    .arg(id)
                    .arg(*forbidden ? QStringLiteral("suspended") : QStringLiteral("allowed again")));
        return ok();
    }
    if (path == QLatin1String("/behaviour")) {
        ChatOptions options = server_.chat().options();
        for (const auto& [key, value] : body.items()) {
            const auto known = std::find_if(std::begin(kSwitches), std::end(kSwitches),
                                            [&](const Switch& s) { return key == s.key; });
            if (known != std::end(kSwitches)) {
                if (const auto on = fields.boolean(known->key))
                    options.*(known->member) = *on;
            } else if (key == "pingIntervalMs") {
                if (const auto ms = fields.integer("pingIntervalMs", 1, kDayMs))
                    options.pingIntervalMs = int(*ms);
            } else if (key == "pongTimeoutMs") {
                if (const auto ms = fields.integer("pongTimeoutMs", 0, kDayMs))
                    options.pongTimeoutMs = int(*ms);
            } else {
                return Reply::error(400, QStringLiteral("UNKNOWN_BEHAVIOUR"),
                                    QString::fromStdString("\"" + key + "\" is not a behaviour"));
            }
        }
        if (fields.problem())
            return *fields.problem();
        server_.chat().setOptions(options);
        logLine(QStringLiteral("Lesson socket behaviour: %1")
                    .arg(QString::fromStdString(behaviourJson(options).dump())));
        return ok(behaviourJson(options));
    }
    if (path == QLatin1String("/updates/publish") || path == QLatin1String("/updates/withdraw")) {
        QString version = server_.options().clientVersion;
        if (path == QLatin1String("/updates/publish")) {
            const auto chosen = fields.text("version", {}, Need::optional);
            if (fields.problem())
                return *fields.problem();
            version = chosen.value_or(UpdateFeed::nextVersion(version));
        }
        QString error;
        if (!server_.publishUpdate(version, error))
            return Reply::error(400, QStringLiteral("INVALID_VERSION"), error);
        logLine(QStringLiteral("The update feeds now offer version %1").arg(version));
        return ok({{"version", server_.updates().version().toStdString()},
                   {"buildNumber", server_.updates().buildNumber().toStdString()}});
    }
    if (path == QLatin1String("/faults/tts")) {
        const auto fail = fields.boolean("fail");
        if (fields.problem())
            return *fields.problem();
        server_.tts().setFailing(*fail);
        return ok();
    }
    if (path == QLatin1String("/clock")) {
        const auto seconds = fields.integer("advanceSeconds", -kTenYearsSeconds, kTenYearsSeconds);
        if (fields.problem())
            return *fields.problem();
        server_.clock().advance(*seconds * 1000);
        logLine(QStringLiteral("Moved the clock by %1 s").arg(*seconds));
        return ok({{"serverTime", isoTime(server_.clock().now()).toStdString()}});
    }
    if (path == QLatin1String("/faults/close")) {
        const auto code = fields.integer("code", 1000, 4999);
        const auto when =
            fields.text("when", {QStringLiteral("current"), QStringLiteral("next")}, Need::optional);
        const auto user = fields.user(Need::optional);
        if (fields.problem())
            return *fields.problem();
        if (std::find(std::begin(kFaultCloseCodes), std::end(kFaultCloseCodes), *code) ==
            std::end(kFaultCloseCodes))
            return Reply::error(400, QStringLiteral("UNSUPPORTED_CLOSE_CODE"),
                                QStringLiteral("\"code\" must be 1006|1011|1012|3000|3003|4001|4002|4003"));
        if (when == QLatin1String("next")) {
            server_.chat().closeNext(int(*code));
            return ok();
        }
        std::optional<qint64> userId;
        if (user) {
            auto named = account(user);
            if (auto* refused = std::get_if<Reply>(&named))
                return *refused;
            userId = std::get<Account*>(named)->id;
        }
        server_.chat().closeCurrent(int(*code), userId);
        return ok();
    }
    if (path == QLatin1String("/faults/refuse")) {
        const auto count = fields.integer("count", 0, 1000000);
        if (fields.problem())
            return *fields.problem();
        server_.chat().refuseNextHandshakes(int(*count));
        return ok();
    }
    if (path == QLatin1String("/faults/stall")) {
        server_.chat().stallNextHandshake();
        return ok();
    }
    if (path == QLatin1String("/faults/download") || path == QLatin1String("/faults/feed")) {
        const bool download = path == QLatin1String("/faults/download");
        const QStringList names =
            download
                ? QStringList{QStringLiteral("none"), QStringLiteral("tampered"), QStringLiteral("truncated")}
                : QStringList{QStringLiteral("none"), QStringLiteral("unsized"), QStringLiteral("foreign")};
        const auto name = fields.text("fault", names);
        if (fields.problem())
            return *fields.problem();
        // `names` are exactly the faults there are.
        if (download)
            server_.setDownloadFault(*downloadFaultFromString(*name));
        else
            server_.setFeedFault(*feedFaultFromString(*name));
        logLine(QStringLiteral("The update %1 now served with the fault %2")
                    .arg(download ? QStringLiteral("download is") : QStringLiteral("feeds are"), *name));
        return ok();
    }
    if (path == QLatin1String("/revoke")) {
        const auto user = fields.user();
        auto named = account(user);
        if (auto* refused = std::get_if<Reply>(&named))
            return *refused;
        const qint64 id = std::get<Account*>(named)->id;
        server_.accounts().revokeTokens(id);
        logLine(QStringLiteral("Revoked the tokens of user %1").arg(id));
        return ok();
    }
    return Reply::error(404, QStringLiteral("NOT_FOUND"));
}

}  // namespace orvela::devserver
