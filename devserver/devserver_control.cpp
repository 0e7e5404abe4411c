#include "devserver/devserver_control.h"

#include "devserver/devserver.h"
#include "devserver/devserver_log.h"
#include "devserver/devserver_reply.h"
#include "devserver/devserver_tts.h"

#include <QDir>
#include <QDirIterator>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QUrlQuery>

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

json toJson(const QStringList& list) {
    json array = json::array();
    for (const QString& s : list) array.push_back(s.toStdString());
    return array;
}
}  // namespace

ControlApi::ControlApi(DevServer& server, QObject* parent)
    : QObject(parent), server_(server), http_(std::make_unique<QHttpServer>()) {
    http_->setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        writeReply(std::move(responder), answer(request));
    });
}

ControlApi::~ControlApi() = default;

quint16 ControlApi::listen(quint16 port, QString& error) {
    const quint16 chosen = http_->listen(QHostAddress::LocalHost, port);
    if (chosen == 0)
        error = QStringLiteral("cannot listen on 127.0.0.1:%1 for the control API").arg(port);
    return chosen;
}

Reply ControlApi::answer(const QHttpServerRequest& request) {
    using Method = QHttpServerRequest::Method;
    const QString path = request.url().path();
    const QUrlQuery query(request.url());
    const bool post = request.method() == Method::Post;
    if (request.body().size() > 64 * 1024)
        return Reply::error(413, QStringLiteral("PAYLOAD_TOO_LARGE"));
    nlohmann::json body = nlohmann::json::object();
    if (post && !request.body().isEmpty()) {
        body = nlohmann::json::parse(request.body().toStdString(), nullptr, false);
        if (body.is_discarded() || !body.is_object())
            return Reply::error(400, QStringLiteral("MALFORMED_JSON"));
    }
    const auto named = [&]() -> Account* {
        if (body.contains("user"))
            return server_.accounts().find(body["user"]);
        if (query.hasQueryItem(QStringLiteral("user")))
            return server_.accounts().find(query.queryItemValue(QStringLiteral("user")).toStdString());
        return nullptr;
    };
    const auto integer = [&](const char* key) -> std::optional<qint64> {
        auto it = body.find(key);
        if (it == body.end() || !it->is_number())
            return std::nullopt;
        return it->get<qint64>();
    };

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
        Account* account = named();
        if (!account)
            return Reply::error(404, QStringLiteral("NO_SUCH_USER"));
        const auto png = server_.chat().lastBoardImage(account->id);
        if (!png)
            return Reply::error(404, QStringLiteral("NO_BOARD_IMAGE"));
        return Reply::bytes(*png, "image/png");
    }
    if (path == QLatin1String("/behaviour") && !post)
        return ok(behaviourJson(server_.chat().options()));
    if (path == QLatin1String("/uploads") && !post)
        return ok({{"objects", toJson(filesUnder(server_.storageFolder()))}});
    if (path == QLatin1String("/crash-reports") && !post)
        return ok(server_.crashIntake().listing());
    if (path == QLatin1String("/faults/crash-intake") && post) {
        const auto status = integer("status");
        const auto count = integer("count");
        const auto retryAfter = integer("retryAfterSeconds");
        if (!status || (*status != 0 && (*status < 400 || *status > 599)))
            return Reply::error(400, QStringLiteral("MISSING_STATUS"),
                                QStringLiteral("\"status\": 0 or 400-599"));
        if (count && *count < 0)
            return Reply::error(400, QStringLiteral("MISSING_COUNT"));
        server_.crashIntake().setFault({.status = int(*status),
                                        .remaining = int(count.value_or(1)),
                                        .retryAfterSeconds = int(retryAfter.value_or(-1))});
        return ok();
    }
    if (!post)
        return Reply::error(404, QStringLiteral("NOT_FOUND"));

    if (path == QLatin1String("/users/case")) {
        Account* account = named();
        if (!account)
            return Reply::error(404, QStringLiteral("NO_SUCH_USER"));
        const auto lessonCase =
            lessonCaseFromString(QString::fromStdString(body.value("case", std::string())));
        if (!lessonCase)
            return Reply::error(400, QStringLiteral("UNKNOWN_CASE"));
        if (body.contains("subject")) {
            const auto subject = subjectFromJson(body["subject"]);
            if (!subject)
                return Reply::error(400, QStringLiteral("UNKNOWN_SUBJECT"));
            server_.accounts().setSubject(account->id, subject);
        }
        std::optional<QDateTime> start;
        std::optional<QDateTime> end;
        if (const auto s = integer("startInSeconds"))
            start = server_.clock().now().addSecs(*s);
        if (const auto d = integer("durationSeconds"))
            end = start.value_or(server_.clock().now().addSecs(60)).addSecs(*d);
        server_.accounts().setCase(account->id, *lessonCase, start, end);
        logLine(QStringLiteral("User %1 is now in the case %2").arg(account->id).arg(toString(*lessonCase)));
        return ok();
    }
    if (path == QLatin1String("/users/subject")) {
        Account* account = named();
        if (!account)
            return Reply::error(404, QStringLiteral("NO_SUCH_USER"));
        const auto it = body.find("subject");
        if (it == body.end())
            return Reply::error(400, QStringLiteral("MISSING_SUBJECT"));
        const auto subject = it->is_null() ? std::nullopt : subjectFromJson(*it);
        if (!it->is_null() && !subject)
            return Reply::error(400, QStringLiteral("UNKNOWN_SUBJECT"));
        server_.accounts().setSubject(account->id, subject);
        logLine(QStringLiteral("User %1 now learns subject %2")
                    .arg(account->id)
                    .arg(subject ? QString::number(*subject) : QStringLiteral("none")));
        return ok();
    }
    if (path == QLatin1String("/users/forbid")) {
        Account* account = named();
        if (!account)
            return Reply::error(404, QStringLiteral("NO_SUCH_USER"));
        const auto it = body.find("forbidden");
        if (it == body.end() || !it->is_boolean())
            return Reply::error(400, QStringLiteral("MISSING_FORBIDDEN"));
        server_.accounts().setForbidden(account->id, it->get<bool>());
        logLine(QStringLiteral("User %1 is %2")
                    .arg(account->id)
                    .arg(it->get<bool>() ? QStringLiteral("suspended") : QStringLiteral("allowed again")));
        return ok();
    }
    if (path == QLatin1String("/behaviour")) {
        ChatOptions options = server_.chat().options();
        for (const auto& [key, value] : body.items()) {
            const auto known = std::find_if(std::begin(kSwitches), std::end(kSwitches),
                                            [&](const Switch& s) { return key == s.key; });
            if (known != std::end(kSwitches) && value.is_boolean()) {
                options.*(known->member) = value.get<bool>();
            } else if ((key == "pingIntervalMs" && value.is_number_integer() && value.get<int>() > 0) ||
                       (key == "pongTimeoutMs" && value.is_number_integer() && value.get<int>() >= 0)) {
                (key == "pingIntervalMs" ? options.pingIntervalMs : options.pongTimeoutMs) = value.get<int>();
            } else {
                return Reply::error(
                    400, QStringLiteral("UNKNOWN_BEHAVIOUR"),
                    QString::fromStdString("\"" + key + "\" is not a behaviour or has the wrong type"));
            }
        }
        server_.chat().setOptions(options);
        logLine(QStringLiteral("Lesson socket behaviour: %1")
                    .arg(QString::fromStdString(behaviourJson(options).dump())));
        return ok(behaviourJson(options));
    }
    if (path == QLatin1String("/updates/publish") || path == QLatin1String("/updates/withdraw")) {
        QString version = server_.options().clientVersion;
        if (path == QLatin1String("/updates/publish")) {
            const auto it = body.find("version");
            if (it != body.end() && !it->is_string())
                return Reply::error(400, QStringLiteral("INVALID_VERSION"));
            version = it != body.end() ? QString::fromStdString(it->get<std::string>())
                                       : UpdateFeed::nextVersion(version);
        }
        QString error;
        if (!server_.publishUpdate(version, error))
            return Reply::error(400, QStringLiteral("INVALID_VERSION"), error);
        logLine(QStringLiteral("The update feeds now offer version %1").arg(version));
        return ok({{"version", server_.updates().version().toStdString()},
                   {"buildNumber", server_.updates().buildNumber().toStdString()}});
    }
    if (path == QLatin1String("/faults/tts")) {
        const auto it = body.find("fail");
        if (it == body.end() || !it->is_boolean())
            return Reply::error(400, QStringLiteral("MISSING_FAIL"));
        server_.tts().setFailing(it->get<bool>());
        return ok();
    }
    if (path == QLatin1String("/clock")) {
        const auto seconds = integer("advanceSeconds");
        if (!seconds)
            return Reply::error(400, QStringLiteral("MISSING_ADVANCE_SECONDS"));
        server_.clock().advance(*seconds * 1000);
        logLine(QStringLiteral("Moved the clock by %1 s").arg(*seconds));
        return ok({{"serverTime", isoTime(server_.clock().now()).toStdString()}});
    }
    if (path == QLatin1String("/faults/close")) {
        const auto code = integer("code");
        if (!code || std::find(std::begin(kFaultCloseCodes), std::end(kFaultCloseCodes), *code) ==
                         std::end(kFaultCloseCodes))
            return Reply::error(400, QStringLiteral("UNSUPPORTED_CLOSE_CODE"));
        const std::string when = body.value("when", std::string("current"));
        if (when == "next") {
            server_.chat().closeNext(int(*code));
            return ok();
        }
        if (when != "current")
            return Reply::error(400, QStringLiteral("UNKNOWN_WHEN"));
        std::optional<qint64> userId;
        if (body.contains("user")) {
            Account* account = named();
            if (!account)
                return Reply::error(404, QStringLiteral("NO_SUCH_USER"));
            userId = account->id;
        }
        server_.chat().closeCurrent(int(*code), userId);
        return ok();
    }
    if (path == QLatin1String("/faults/refuse")) {
        const auto count = integer("count");
        if (!count || *count < 0)
            return Reply::error(400, QStringLiteral("MISSING_COUNT"));
        server_.chat().refuseNextHandshakes(int(*count));
        return ok();
    }
    if (path == QLatin1String("/faults/stall")) {
        server_.chat().stallNextHandshake();
        return ok();
    }
    if (path == QLatin1String("/faults/download")) {
        const auto it = body.find("fault");
        const QString name =
            it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
        const auto fault = downloadFaultFromString(name);
        if (!fault)
            return Reply::error(400, QStringLiteral("UNKNOWN_FAULT"));
        server_.setDownloadFault(*fault);
        logLine(QStringLiteral("The update download is now served with the fault %1").arg(name));
        return ok();
    }
    if (path == QLatin1String("/faults/feed")) {
        const auto it = body.find("fault");
        const QString name =
            it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
        const auto fault = feedFaultFromString(name);
        if (!fault)
            return Reply::error(400, QStringLiteral("UNKNOWN_FAULT"));
        server_.setFeedFault(*fault);
        logLine(QStringLiteral("The update feeds are now served with the fault %1").arg(name));
        return ok();
    }
    if (path == QLatin1String("/revoke")) {
        Account* account = named();
        if (!account)
            return Reply::error(404, QStringLiteral("NO_SUCH_USER"));
        server_.accounts().revokeTokens(account->id);
        logLine(QStringLiteral("Revoked the tokens of user %1").arg(account->id));
        return ok();
    }
    return Reply::error(404, QStringLiteral("NOT_FOUND"));
}

}  // namespace orvela::devserver
