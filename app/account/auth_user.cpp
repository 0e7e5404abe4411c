/*
 * Converts the service's user record to and from JSON and text. fromJsonText parses the text
 * without exceptions and hands the object to fromJson, which reads each field through the
 * json_fields helpers. toJson writes the same keys back. The colour helpers translate between
 * "#RRGGBB" or "#AARRGGBB" text and QColor in both directions.
 */
#include "app/account/auth_user.h"

#include "app/shell/json_fields.h"

namespace orvela::account {

namespace jf = json_fields;
using Json = jf::Json;

// Every "#" is stripped and six digits get an opaque "FF" alpha in front, so "#1A2B3C" becomes
// "FF1A2B3C" and is read as ARGB 0xFF1A2B3C. Any length other than 8 after that, or a non-hex
// digit, yields none.
std::optional<QColor> parseBackgroundColor(const QString& text) {
    QString hex = text;
    hex.remove(QLatin1Char('#'));
    if (hex.size() == 6)
        hex.prepend(QStringLiteral("FF"));
    if (hex.size() != 8)
        return std::nullopt;
    bool ok = false;
    const uint argb = hex.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor::fromRgba(argb);
}

// Masking with 0xFFFFFF drops the alpha, so "#801A2B3C" read in is written back as "#1A2B3C" and
// comes back opaque when read again.
QString formatBackgroundColor(const QColor& color) {
    return QLatin1Char('#') +
           QStringLiteral("%1").arg(color.rgb() & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

QString shownName(const QString& name) {
    return name.trimmed().isEmpty() ? QStringLiteral("无姓名") : name;
}

// The colour here shows all eight ARGB digits, unlike the alpha-less form that toJson writes.
QString AuthUser::toString() const {
    return QStringLiteral(
               "AuthUser(id: %1, avatarUrl: %2, name: %3, phone: %4, backgroundColor: Color(0x%5), clientId: "
               "%6, "
               "isBound: %7, isTrialOver: %8, lessonCount: %9, rankTitle: %10)")
        .arg(textOf(id), textOf(avatarUrl), name, textOf(phone),
             QStringLiteral("%1").arg(backgroundColor.rgba(), 8, 16, QLatin1Char('0')), clientId,
             textOf(isBound), textOf(isTrialOver), textOf(lessonCount), textOf(rankTitle));
}

Result<AuthUser> AuthUser::fromJson(const Json& json) {
    return jf::readJson<AuthUser>([&] {
        jf::requireObject(json, "AuthUser");
        AuthUser user;
        user.id = jf::requireTruncatedInteger(json, "id");
        user.avatarUrl = jf::optionalText(json, "avatarUrl");
        user.name = jf::requireText(json, "name");
        user.phone = jf::optionalText(json, "phone");
        const QString color = jf::requireText(json, "backgroundColor");
        const auto parsed = parseBackgroundColor(color);
        // A bad colour is reported by throwing JsonFormatError inside the readJson callback, the
        // same way the other field checks report.
        if (!parsed) {
            throw jf::JsonFormatError(QStringLiteral("\"backgroundColor\" is not a colour: %1").arg(color));
        }
        user.backgroundColor = *parsed;
        user.clientId = jf::requireText(json, "clientId");
        user.token = Secret<>(jf::requireText(json, "token"));
        user.isBound = jf::requireBool(json, "isBound");
        user.isTrialOver = jf::requireBool(json, "isTrialOver");
        user.lessonCount = jf::requireTruncatedInteger(json, "lessonCount");
        user.rankTitle = jf::optionalText(json, "rankTitle");
        return user;
    });
}

Result<AuthUser> AuthUser::fromJsonText(const QString& text) {
    // With exceptions off, malformed text yields a discarded value instead of throwing, and that
    // value is turned into a FormatFailure.
    const Json doc = Json::parse(text.toStdString(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) {
        return Result<AuthUser>::error(makeError<FormatFailure>(QStringLiteral("AuthUser: not valid JSON")));
    }
    return fromJson(doc);
}

Json AuthUser::toJson() const {
    Json out = Json::object();
    out["id"] = id;
    out["avatarUrl"] = jf::textOrNull(avatarUrl);
    out["name"] = name.toStdString();
    out["phone"] = jf::textOrNull(phone);
    out["backgroundColor"] = formatBackgroundColor(backgroundColor).toStdString();
    out["clientId"] = clientId.toStdString();
    // Unlike toString, this writes the token out in full.
    out["token"] = token.reveal().toStdString();
    out["isBound"] = isBound;
    out["isTrialOver"] = isTrialOver;
    out["lessonCount"] = lessonCount;
    out["rankTitle"] = jf::textOrNull(rankTitle);
    return out;
}

QString AuthUser::toJsonText() const {
    return QString::fromStdString(toJson().dump());
}

}  // namespace orvela::account
