#include "devserver/devserver_control.h"

#include "devserver/devserver.h"
#include "devserver/devserver_log.h"
#include "devserver/devserver_reply.h"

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
    if (path == QLatin1String("/uploads") && !post)
        return ok({{"objects", toJson(filesUnder(server_.storageFolder()))}});
    if (path == QLatin1String("/crash-reports") && !post)
        return ok({{"files", toJson(filesUnder(server_.crashReportFolder()))}});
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
