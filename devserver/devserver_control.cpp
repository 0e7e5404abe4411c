/*
 * Serves the control API over plain HTTP on localhost. The constructor registers the route groups
 * on a `ControlRoutes` table. No route is registered on the `QHttpServer` itself, so every request
 * reaches `answer` through the missing handler. `listen` must run before requests arrive: it puts
 * a `ConnectionGate` in front that limits connections and refuses every WebSocket upgrade with
 * 404. It also sets `port_`, which the host check relies on. `answer` checks the host, the bearer
 * secret, the content type, the body size and the JSON shape, and only then dispatches to the
 * routes.
 */
#include "devserver/devserver_control.h"

#include "devserver/control/control_routes.h"
#include "devserver/devserver.h"
#include "devserver/devserver_gate.h"
#include "devserver/devserver_log.h"
#include "devserver/devserver_reply.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>

#include <sodium.h>

namespace orvela::devserver {

ControlApi::ControlApi(DevServer& server, QString secret, QObject* parent)
    : QObject(parent),
      server_(server),
      authorization_("Bearer " + secret.toLatin1()),
      routes_(std::make_unique<control::ControlRoutes>(control::ControlRoutes::WrongMethod::notFound)),
      http_(std::make_unique<QHttpServer>()) {
    control::addStateRoutes(*routes_, server_);
    control::addUserRoutes(*routes_, server_);
    control::addLessonRecordRoutes(*routes_, server_);
    control::addStoredRoutes(*routes_, server_);
    control::addBehaviourRoutes(*routes_, server_);
    control::addClockRoutes(*routes_, server_);
    control::addFaultRoutes(*routes_, server_);
    control::addUpdateOfferRoutes(*routes_, server_);
    // Every request is answered here, because the server has no routes of its own.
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
        // Upgrades to WebSocket are never accepted on this port.
        return UpgradeVerdict::refuse(404, errorBody(QStringLiteral("NOT_FOUND")));
    });
    gate_->maxConnections = maxConnections;
    routes_->guard(*gate_);
    // Bound to the loopback address only; on failure the error says which listener failed and the
    // port returned is 0.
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
    // The port must be the one actually bound: with port_ 8123, "localhost:8123" passes, but
    // "localhost" and "localhost:80" do not.
    const QByteArray port = ':' + QByteArray::number(port_);
    if (host != "127.0.0.1" + port && host != "localhost" + port)
        return Reply::error(
            403, QStringLiteral("HOST_NOT_ALLOWED"),
            QStringLiteral("\"Host\" must be 127.0.0.1%1 or localhost%1").arg(QString::fromLatin1(port)));
    const QByteArray authorization = requestHeader(request, "authorization");
    // Lengths are compared first because `sodium_memcmp` needs equal sizes; its running time does
    // not depend on where the bytes differ.
    if (authorization.size() != authorization_.size() ||
        sodium_memcmp(authorization.constData(), authorization_.constData(), size_t(authorization.size())) !=
            0) {
        Reply reply = Reply::error(
            401, QStringLiteral("NOT_AUTHENTICATED"),
            QStringLiteral("\"Authorization: Bearer <controlSecret>\" (see devserver.json) is required"));
        reply.headers.emplace_back("WWW-Authenticate", "Bearer");
        return reply;
    }
    // Only POST is required to carry JSON.
    if (request.method() == QHttpServerRequest::Method::Post &&
        requestMediaType(request) != "application/json")
        return Reply::error(415, QStringLiteral("UNSUPPORTED_MEDIA_TYPE"),
                            QStringLiteral("\"Content-Type\" must be application/json"));
    return std::nullopt;
}

Reply ControlApi::answer(const QHttpServerRequest& request) {
    const bool post = request.method() == QHttpServerRequest::Method::Post;
    // The caller is checked before the body size, so a caller who fails those checks gets 401, 403
    // or 415 whatever the body.
    if (auto refused = refuseCaller(request))
        return *refused;
    if (request.body().size() > kJsonBodyLimit)
        return Reply::error(413, QStringLiteral("PAYLOAD_TOO_LARGE"));
    nlohmann::json body = nlohmann::json::object();
    // An empty POST body becomes an empty object; the bodies of other methods are never parsed.
    if (post && !request.body().isEmpty()) {
        // Depth is checked before parsing, so a deeply nested body is refused without being
        // parsed.
        if (!jsonNestingWithin(request.body(), kMaxJsonDepth))
            return Reply::error(400, QStringLiteral("MALFORMED_JSON"),
                                QStringLiteral("the body nests deeper than %1").arg(kMaxJsonDepth));
        // Parsing without exceptions yields a discarded value for invalid JSON, which the next
        // check rejects.
        body = nlohmann::json::parse(request.body().toStdString(), nullptr, false);
        if (body.is_discarded() || !body.is_object())
            return Reply::error(400, QStringLiteral("MALFORMED_JSON"),
                                QStringLiteral("the body must be a JSON object"));
    }
    control::ControlCall call(request, std::move(body));
    // Every method but POST reads.
    const auto method = post ? QHttpServerRequest::Method::Post : QHttpServerRequest::Method::Get;
    if (std::optional<Reply> reply = routes_->answer(method, request.url().path(), call))
        return std::move(*reply);
    return Reply::error(404, QStringLiteral("NOT_FOUND"));
}

}  // namespace orvela::devserver
