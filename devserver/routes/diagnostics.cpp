/*
 * Hands signed-in users a time-limited, HMAC-signed address under "/storage/" and stores the JSON
 * file later PUT to that address. presign builds the object key and signs it with a 32-byte random
 * key held by one shared Diagnostics instance. refuseUpload recomputes that signature from the
 * address's query and the key taken from the path. The upload route runs refuseUpload on the head
 * before the body is read, and putObject runs it again with the whole request before writing the
 * file beneath the storage folder. Because the key is drawn anew for each instance, addresses
 * issued before a restart no longer verify.
 */
#include "devserver/devserver.h"
#include "devserver/devserver_files.h"
#include "devserver/devserver_log.h"
#include "devserver/routes/request_checks.h"
#include "devserver/routes/service_routes.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QUuid>

#include <memory>

namespace orvela::devserver {

namespace {
using json = nlohmann::ordered_json;
using Method = QHttpServerRequest::Method;

// The largest upload body read: 32 MiB.
constexpr qsizetype kObjectLimit = 32 * 1024 * 1024;
// Each address stays valid for 900 seconds from the moment it is issued.
constexpr qint64 kPresignLifetimeSeconds = 15 * 60;

QByteArray signObject(const QByteArray& key, const QString& objectKey, const QString& contentType,
                      qint64 expires) {
    // The signed message is the method, key, content type and expiry joined by newlines, so
    // changing any of them in the address breaks the signature; the hex result is 64 characters.
    const QByteArray message =
        "PUT\n" + objectKey.toUtf8() + '\n' + contentType.toUtf8() + '\n' + QByteArray::number(expires);
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256).toHex();
}

// Signed upload addresses and the uploads they allow; the signing key is new at each start.
class Diagnostics {
public:
    explicit Diagnostics(DevServer& server) : server_(server), key_(32, Qt::Uninitialized) {
        QRandomGenerator::system()->generate(key_.begin(), key_.end());
    }

    Reply presign(const QHttpServerRequest& request) const {
        auto caller = signedIn(server_.accounts(), request);
        if (auto* refused = std::get_if<Reply>(&caller))
            return *refused;
        Account* account = std::get<Account*>(caller);
        if (requestMediaType(request) != "application/x-www-form-urlencoded")
            return Reply::error(415, QStringLiteral("UNSUPPORTED_MEDIA_TYPE"),
                                QStringLiteral("请求内容须为表单"));
        // QUrlQuery does not turn '+' into a space as form encoding requires, so pluses are
        // replaced before decoding; an encoded "%2B" is still read back as a plus.
        const QUrlQuery form(QString::fromUtf8(request.body()).replace(u'+', u' '));
        const QString contentType = form.queryItemValue(QStringLiteral("contentType"), QUrl::FullyDecoded);
        if (contentType != QLatin1String("application/json"))
            return Reply::error(400, QStringLiteral("UNSUPPORTED_CONTENT_TYPE"),
                                QStringLiteral("不支持的文件类型"));
        // The 16-byte UUID gives 32 hex characters, the exact shape refuseUpload's pattern
        // demands, e.g. "diagnostics/7/<32 hex>.json" for user 7.
        const QString objectKey = QStringLiteral("diagnostics/%1/%2.json")
                                      .arg(account->id)
                                      .arg(QString::fromLatin1(QUuid::createUuid().toRfc4122().toHex()));
        const qint64 expires = server_.clock().now().toSecsSinceEpoch() + kPresignLifetimeSeconds;
        QUrl url(server_.baseUrl() + QStringLiteral("/storage/") + objectKey);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("contentType"),
                           QString::fromLatin1(QUrl::toPercentEncoding(contentType)));
        query.addQueryItem(QStringLiteral("expires"), QString::number(expires));
        query.addQueryItem(QStringLiteral("signature"),
                           QString::fromLatin1(signObject(key_, objectKey, contentType, expires)));
        url.setQuery(query);
        return Reply::json(json{{"url", url.toString(QUrl::FullyEncoded).toStdString()},
                                {"method", "PUT"},
                                {"objectKey", objectKey.toStdString()}});
    }

    // Why an upload may not be sent, told from the request's head alone.
    [[nodiscard]] std::optional<Reply> refuseUpload(const QUrl& url, const QString& objectKey,
                                                    const QByteArray& mediaType) const {
        static const QRegularExpression objectKeyPattern(
            QStringLiteral("^diagnostics/\\d+/[0-9a-f]{32}\\.json$"));
        if (!objectKeyPattern.match(objectKey).hasMatch())
            return Reply::error(404, QStringLiteral("NO_SUCH_KEY"));
        const QUrlQuery query(url);
        const QString contentType = query.queryItemValue(QStringLiteral("contentType"), QUrl::FullyDecoded);
        bool ok = false;
        const qint64 expires = query.queryItemValue(QStringLiteral("expires")).toLongLong(&ok);
        const QByteArray signature = query.queryItemValue(QStringLiteral("signature")).toLatin1();
        // An expires that is not a number is refused as a signature mismatch; the signature is
        // checked before the expiry, so an altered expires cannot pass.
        if (!ok || !sameBytes(signature, signObject(key_, objectKey, contentType, expires)))
            return Reply::error(403, QStringLiteral("SIGNATURE_MISMATCH"), QStringLiteral("上传地址无效"));
        // The comparison is strictly later: an address issued at second 1000 expires at 1900, is
        // still accepted at 1900 and is refused at 1901.
        if (server_.clock().now().toSecsSinceEpoch() > expires)
            return Reply::error(403, QStringLiteral("REQUEST_EXPIRED"), QStringLiteral("上传地址已过期"));
        // The upload's own media type must equal the signed content type, and presign signs only
        // "application/json", so only that type ever passes.
        if (QString::fromLatin1(mediaType) != contentType)
            return Reply::error(400, QStringLiteral("CONTENT_TYPE_MISMATCH"),
                                QStringLiteral("文件类型与上传地址不符"));
        return std::nullopt;
    }

    Reply putObject(const QHttpServerRequest& request, const QString& objectKey) const {
        // This repeats the head check with the full request, so an address that expires while its
        // body is being read is refused here.
        if (auto refused = refuseUpload(request.url(), objectKey, requestMediaType(request)))
            return *refused;
        // The key matched the pattern in refuseUpload, so it holds only digits and hex characters
        // and the file lands beneath the storage folder.
        const QString path = QDir(server_.storageFolder()).filePath(objectKey);
        // Creates the per-user folder on that user's first upload.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QString error;
        if (!writeOwnerOnly(path, request.body(), error)) {
            logError(QStringLiteral("Failed to store %1: %2").arg(objectKey, error));
            return Reply::error(500, QStringLiteral("STORAGE_FAILED"));
        }
        logLine(QStringLiteral("Stored %1 (%2 bytes)").arg(objectKey).arg(request.body().size()));
        return Reply::empty(200);
    }

private:
    DevServer& server_;
    QByteArray key_;
};
}  // namespace

void addDiagnosticsRoutes(ServiceRoutes& routes, DevServer& server) {
    // One const instance is captured by all three lambdas, so the same key signs and verifies.
    const auto diagnostics = std::make_shared<const Diagnostics>(server);
    routes
        .add(Method::Post, PathPattern::exact(QStringLiteral("/api/diagnostics/files/")),
             [diagnostics](const QHttpServerRequest& request, const QStringList&) {
                 return diagnostics->presign(request);
             })
        .add(Method::Put, PathPattern::prefix(QStringLiteral("/storage/")),
             [diagnostics](const QHttpServerRequest& request, const QStringList& key) {
                 return diagnostics->putObject(request, key.first());
             },
             // An upload without a valid address is refused on its head, before a byte of it is read.
             {.bodyLimit = kObjectLimit,
              .checkHead = [diagnostics](const RequestHead& head, const QStringList& key) {
                  const QByteArray mediaType =
                      head.header("content-type").split(';').first().trimmed().toLower();
                  return diagnostics->refuseUpload(head.url(), key.first(), mediaType);
              }});
}

}  // namespace orvela::devserver
