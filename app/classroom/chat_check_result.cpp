/*
 * Turns the lesson pre-check's JSON object into a ChatCheckResult and gives it a text form for
 * error messages. The two time helpers are shared: parseIsoDateTime normalises the service's time
 * text before Qt reads it, and dateTimeText prints times for toString. A field of the wrong shape,
 * an unparsable time or an unknown subject code is thrown inside the readJson lambda and handed to
 * readJson.
 */
#include "app/classroom/chat_check_result.h"

#include "app/shell/json_fields.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace orvela::classroom {

namespace jf = json_fields;
using Json = jf::Json;

std::optional<QDateTime> parseIsoDateTime(const QString& text) {
    // Qt reads at most milliseconds; the service may send microseconds, so cut the
    // fraction to three digits first.
    static const QRegularExpression longFraction(QStringLiteral("(\\.\\d{3})\\d+"));
    QString normalised = text.trimmed();
    // Only the first three fraction digits survive: "HH:mm:ss.123456Z" becomes "HH:mm:ss.123Z".
    normalised.replace(longFraction, QStringLiteral("\\1"));
    // Index 10 is the separator after "yyyy-MM-dd"; a space there becomes 'T', so "yyyy-MM-dd
    // HH:mm:ss" reads like "yyyy-MM-ddTHH:mm:ss".
    if (normalised.size() > 10 && normalised[10] == QLatin1Char(' '))
        normalised[10] = QLatin1Char('T');
    const QDateTime time = QDateTime::fromString(normalised, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

QString dateTimeText(const QDateTime& time) {
    if (!time.isValid())
        return QStringLiteral("null");
    // Any spec other than local time (UTC, an offset or a zone) is converted to UTC and marked
    // with "Z"; a local time is printed as it is, without a suffix.
    const bool utc = time.timeSpec() != Qt::LocalTime;
    const QDateTime shown = utc ? time.toUTC() : time;
    return shown.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
           (utc ? QStringLiteral("Z") : QString());
}

namespace {

QString optionalTime(const std::optional<QDateTime>& t) {
    return t ? dateTimeText(*t) : QStringLiteral("null");
}

// An optional key that is absent gives none, but a text that is present and does not parse throws,
// even when the key is optional.
std::optional<QDateTime> readTime(const Json& json, const char* key, bool required) {
    const std::optional<QString> text =
        required ? std::optional(jf::requireText(json, key)) : jf::optionalText(json, key);
    if (!text)
        return std::nullopt;
    auto time = parseIsoDateTime(*text);
    if (!time) {
        throw jf::JsonFormatError(
            QStringLiteral("\"%1\" is not an ISO-8601 time: %2").arg(QString::fromUtf8(key), *text));
    }
    return time;
}

}  // namespace

QString ChatCheckResult::toString() const {
    // The token is never printed: when present it shows as Secret<>::mask(). Absent optional
    // fields print as "null".
    return QStringLiteral(
               "ChatCheckResult(isTrial: %1, connectionToken: %2, serverTime: %3, subject: %4, scheduleId: "
               "%5, "
               "lessonStartAt: %6, lessonEndAt: %7, boardImageSupported: %8)")
        .arg(textOf(isTrial), connectionToken ? Secret<>::mask() : QStringLiteral("null"),
             dateTimeText(serverTime), subject ? classroom::toString(*subject) : QStringLiteral("null"),
             textOf(scheduleId), optionalTime(lessonStartAt), optionalTime(lessonEndAt),
             textOf(boardImageSupported));
}

Result<ChatCheckResult> ChatCheckResult::fromJson(const Json& json) {
    return jf::readJson<ChatCheckResult>([&] {
        jf::requireObject(json, "ChatCheckResult");
        ChatCheckResult r;
        r.isTrial = jf::requireBool(json, "isTrial");
        if (auto token = jf::optionalText(json, "connectionToken"))
            r.connectionToken = Secret<>(*token);
        // With required set, readTime either throws or returns a time, so the dereference always
        // has a value.
        r.serverTime = *readTime(json, "serverTime", /*required=*/true);
        // An absent subject stays none; a code that lessonSubjectFromWireCode does not know fails
        // the whole parse.
        if (const auto code = jf::optionalTruncatedInteger(json, "subject")) {
            r.subject = lessonSubjectFromWireCode(*code);
            if (!r.subject)
                throw jf::JsonFormatError(QStringLiteral("unknown \"subject\" code %1").arg(*code));
        }
        r.scheduleId = jf::optionalTruncatedInteger(json, "scheduleId");
        r.lessonStartAt = readTime(json, "lessonStartAt", false);
        r.lessonEndAt = readTime(json, "lessonEndAt", false);
        // A missing "boardImageSupported" counts as supported.
        r.boardImageSupported = jf::optionalBool(json, "boardImageSupported").value_or(true);
        return r;
    });
}

}  // namespace orvela::classroom
