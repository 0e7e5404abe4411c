/*
 * Reads a crash-report DSN into its public key, project id and envelope address, and formats the
 * authentication header from the key. parse checks the trimmed text in order (not empty, an
 * http(s) URL, a host, a user name, a last path segment) and returns an ArgumentFailure at the
 * first check that fails.
 */
#include "app/crash/crash_dsn.h"

namespace orvela::crash {

Result<Dsn> Dsn::parse(const QString& text) {
    const auto fail = [](const QString& why) {
        return Result<Dsn>::error(makeError<ArgumentFailure>(QStringLiteral("Invalid DSN: %1").arg(why)));
    };
    if (text.trimmed().isEmpty())
        return Result<Dsn>::error(makeError<ArgumentFailure>(QStringLiteral("DSN is required.")));
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return fail(QStringLiteral("not an http(s) address"));
    if (url.host().isEmpty())
        return fail(QStringLiteral("no host"));
    if (url.userName().isEmpty())
        return fail(QStringLiteral("no public key"));
    QString path = url.path();
    // The project id is whatever follows the last slash. For the path "/base/7", slash is 5, the
    // project is "7" and the envelope path is "/base/api/7/envelope/". A path ending in "/" gives
    // an empty project and fails.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString project = slash < 0 ? QString() : path.mid(slash + 1);
    if (project.isEmpty())
        return fail(QStringLiteral("no project id"));
    Dsn dsn;
    dsn.publicKey = url.userName();
    dsn.projectId = project;
    QUrl envelope;
    envelope.setScheme(url.scheme());
    envelope.setHost(url.host());
    // url.port() is -1 when the DSN names no port, so the envelope address has no port either.
    envelope.setPort(url.port());
    envelope.setPath(path.left(slash) + QStringLiteral("/api/%1/envelope/").arg(project));
    dsn.envelopeUrl = envelope;
    return Result<Dsn>::ok(std::move(dsn));
}

QByteArray Dsn::authHeader(const QString& clientName) const {
    return QStringLiteral("Sentry sentry_version=7, sentry_client=%1, sentry_key=%2")
        .arg(clientName, publicKey)
        .toUtf8();
}

}  // namespace orvela::crash
