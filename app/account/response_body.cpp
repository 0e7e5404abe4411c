/*
 * Turns response bytes into text and then JSON. decodeResponseBody takes the charset from the
 * Content-Type value and decodes strictly. jsonResponseBody parses that text without exceptions.
 * Every failure comes back as a FormatFailure in the Result rather than as a throw.
 */
#include "app/account/response_body.h"

#include <QList>
#include <QStringDecoder>

namespace orvela::account {

Result<QString> decodeResponseBody(const QByteArray& body, const QByteArray& contentType) {
    QByteArray mediaType;
    QByteArray charset;
    // Example: "application/json; charset=\"UTF-8\"" gives the media type application/json and,
    // once the quotes are stripped, the charset UTF-8. A later charset parameter overrides an
    // earlier one.
    const QList<QByteArray> parts = contentType.split(';');
    if (!parts.isEmpty())
        mediaType = parts.front().trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts[i].trimmed();
        const qsizetype eq = param.indexOf('=');
        // Parameters without "=" or with another name are skipped; the name match ignores case and
        // spaces.
        if (eq < 0 || param.left(eq).trimmed().toLower() != "charset")
            continue;
        charset = param.mid(eq + 1).trimmed();
        if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
            charset = charset.mid(1, charset.size() - 2);
    }
    // Without a charset, JSON media types (including any "+json") decode as UTF-8 and everything
    // else as Latin-1.
    if (charset.isEmpty()) {
        const bool json = mediaType == "application/json" || mediaType.endsWith("+json");
        charset = json ? QByteArrayLiteral("utf-8") : QByteArrayLiteral("iso-8859-1");
    }
    QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid()) {
        return Result<QString>::error(makeError<FormatFailure>(
            QStringLiteral("unsupported response charset \"%1\"").arg(QString::fromLatin1(charset))));
    }
    QString text = decoder.decode(body);
    // Malformed bytes fail the whole body instead of being replaced.
    if (decoder.hasError()) {
        return Result<QString>::error(makeError<FormatFailure>(
            QStringLiteral("response body is not valid %1").arg(QString::fromLatin1(charset))));
    }
    return Result<QString>::ok(std::move(text));
}

Result<nlohmann::ordered_json> jsonResponseBody(const QByteArray& body, const QByteArray& contentType) {
    using Json = nlohmann::ordered_json;
    const Result<QString> text = decodeResponseBody(body, contentType);
    if (!text)
        return Result<Json>::error(text.error());
    // toStdString re-encodes the text as UTF-8. With exceptions off, invalid JSON comes back as a
    // discarded value instead of throwing.
    Json doc = Json::parse(text.value().toStdString(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) {
        return Result<Json>::error(
            makeError<FormatFailure>(QStringLiteral("response body is not valid JSON")));
    }
    return Result<Json>::ok(std::move(doc));
}

}  // namespace orvela::account
