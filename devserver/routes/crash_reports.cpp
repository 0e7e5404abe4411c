/*
 * Accepts crash-report envelopes posted to "/api/PROJECT/envelope/" and stores their raw bytes
 * through the server's crash intake. refuseSender checks the project and the sentry_key twice. The
 * first check runs on the request head, through the route's checkHead, before any body is read;
 * the second runs in keepEnvelope with the whole request. keepEnvelope then rejects empty or
 * encoded bodies, lets a pending intake fault answer instead, parses the envelope, stores the
 * original bytes and answers with the envelope's event_id.
 */
#include "devserver/devserver.h"
#include "devserver/devserver_log.h"
#include "devserver/routes/request_checks.h"
#include "devserver/routes/service_routes.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace orvela::devserver {

namespace {
using json = nlohmann::ordered_json;
using Method = QHttpServerRequest::Method;

// The largest body the route reads: 20 MiB, which is 20,971,520 bytes.
constexpr qsizetype kEnvelopeLimit = 20 * 1024 * 1024;

// Why an envelope may not be sent, told from the request's head alone: the DSN's project and key.
std::optional<Reply> refuseSender(const DevServerOptions& options, const QUrl& url, const QString& project,
                                  const QByteArray& sentryAuth) {
    // The project is checked first, so a wrong project answers 404 whatever key was sent.
    if (project != options.crashReportProject)
        return Reply::error(404, QStringLiteral("PROJECT_NOT_FOUND"));
    // Takes the value up to the first comma or whitespace: for "Sentry sentry_key=abc,
    // sentry_version=7" the key is "abc".
    static const QRegularExpression keyPattern(QStringLiteral("sentry_key=([^,\\s]+)"));
    QString key = keyPattern.match(QString::fromLatin1(sentryAuth)).captured(1);
    // A key in the header wins; the URL's sentry_key query item is read only when the header holds
    // none.
    if (key.isEmpty())
        key = QUrlQuery(url).queryItemValue(QStringLiteral("sentry_key"));
    if (key != options.crashReportKey)
        return Reply::error(401, QStringLiteral("INVALID_SENTRY_KEY"),
                            QStringLiteral("missing or unknown sentry_key"));
    return std::nullopt;
}

Reply keepEnvelope(DevServer& server, const QHttpServerRequest& request, const QString& project) {
    if (auto refused =
            refuseSender(server.options(), request.url(), project, requestHeader(request, "x-sentry-auth")))
        return *refused;
    const auto reject = [](const QString& code, const QString& problem) {
        logLine(QStringLiteral("Rejected a crash report envelope: %1").arg(problem));
        return Reply::error(400, code, problem);
    };
    const QByteArray body = request.body();
    if (body.isEmpty())
        return reject(QStringLiteral("EMPTY_ENVELOPE"), QStringLiteral("the body is empty"));
    // The value is trimmed and lowercased, so "Identity " passes while "gzip" or any other coding
    // gets 415; compressed bodies are never decoded.
    const QByteArray encoding = requestHeader(request, "content-encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") {
        logLine(QStringLiteral("Rejected a crash report envelope: content encoding \"%1\" is not supported")
                    .arg(QString::fromLatin1(encoding)));
        return Reply::error(415, QStringLiteral("UNSUPPORTED_ENCODING"));
    }
    // The fault is checked before the body is parsed, so while one is pending even a malformed
    // envelope gets the fault's status instead of 400.
    if (const std::optional<CrashIntakeFault> fault = server.crashIntake().takeFault()) {
        logLine(QStringLiteral("Refused a crash report envelope with %1 (a fault)").arg(fault->status));
        Reply reply = Reply::error(fault->status, QStringLiteral("CRASH_INTAKE_FAULT"));
        // A negative retryAfterSeconds means no header is sent; zero still sends "retry-after: 0".
        if (fault->retryAfterSeconds >= 0)
            reply.headers.emplace_back("retry-after", QByteArray::number(fault->retryAfterSeconds));
        return reply;
    }
    QString problem;
    const std::optional<Envelope> envelope = parseEnvelope(body, problem);
    if (!envelope)
        return reject(QStringLiteral("MALFORMED_ENVELOPE"), problem);
    QString error;
    // The stored bytes are the body as received, not a re-serialised parse; an empty name signals
    // failure, with the reason left in error.
    const QString name = server.crashIntake().keep(body, error);
    if (name.isEmpty()) {
        logError(QStringLiteral("Failed to keep a crash report envelope: %1").arg(error));
        return Reply::error(500, QStringLiteral("STORAGE_FAILED"));
    }
    QStringList types;
    for (const EnvelopeItem& item : envelope->items) types << item.type;
    logLine(
        QStringLiteral("Kept a crash report envelope: %1 (%2)").arg(name, types.join(QStringLiteral(", "))));
    // The id is the header's event_id when it is text, otherwise an empty string.
    return Reply::json(json{{"id", text(envelope->header, "event_id").value_or(QString()).toStdString()}});
}
}  // namespace

void addCrashReportRoutes(ServiceRoutes& routes, DevServer& server) {
    routes.add(Method::Post, PathPattern::pattern(QStringLiteral("/api/([^/]+)/envelope/")),
               [&server](const QHttpServerRequest& request, const QStringList& project) {
                   return keepEnvelope(server, request, project.first());
               },
               // An envelope for another project or without the key is refused before it is read.
               {.bodyLimit = kEnvelopeLimit,
                .checkHead = [&server](const RequestHead& head, const QStringList& project) {
                    return refuseSender(server.options(), head.url(), project.first(),
                                        head.header("x-sentry-auth"));
                }});
}

}  // namespace orvela::devserver
