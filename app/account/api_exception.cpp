/*
 * Reads and writes the service's error body and renders ApiException for display. Parsing never
 * throws: fromBody parses with exceptions off, and fromJson answers none for a wrong shape.
 */
#include "app/account/api_exception.h"

namespace orvela::account {

namespace {

using json = nlohmann::ordered_json;

// A member that is absent or null reads as none; any other non-text fails the shape.
bool readOptionalText(const json& object, const char* key, std::optional<QString>& out) {
    // Example: {"code":"x"} gives code "x" and no detail, while {"code":5} makes the whole
    // fromJson none.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    out = QString::fromStdString(it->get<std::string>());
    return true;
}

// An absent value is written as JSON null, so toJson always carries both keys.
json optionalText(const std::optional<QString>& value) {
    return value ? json(value->toStdString()) : json(nullptr);
}

}  // namespace

QString ApiErrorDetail::toString() const {
    return QStringLiteral("ApiErrorDetail(code: %1, detail: %2)")
        .arg(code.value_or(QStringLiteral("null")), detail.value_or(QStringLiteral("null")));
}

std::optional<ApiErrorDetail> ApiErrorDetail::fromJson(const json& value) {
    if (!value.is_object())
        return std::nullopt;
    ApiErrorDetail result;
    if (!readOptionalText(value, "code", result.code) || !readOptionalText(value, "detail", result.detail)) {
        return std::nullopt;
    }
    return result;
}

std::optional<ApiErrorDetail> ApiErrorDetail::fromBody(const QByteArray& body) {
    if (body.isEmpty())
        return std::nullopt;
    // Malformed JSON gives a discarded value instead of an exception.
    const json parsed = json::parse(body.constBegin(), body.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded())
        return std::nullopt;
    return fromJson(parsed);
}

json ApiErrorDetail::toJson() const {
    json out = json::object();
    out["code"] = optionalText(code);
    out["detail"] = optionalText(detail);
    return out;
}

// Example: {"code":"c"} with status 404 shows "Error: c"; with no body it shows "[404] <message>".
QString ApiException::toString() const {
    if (detail_ && detail_->detail)
        return *detail_->detail;
    if (detail_ && detail_->code)
        return QStringLiteral("Error: ") + *detail_->code;
    return QStringLiteral("[%1] %2").arg(statusCode_).arg(message_);
}

}  // namespace orvela::account
