#pragma once
// The service's error model: ApiException for a response outside 200..299 with the
// service's ApiErrorDetail body, UnauthenticatedException for the absence of a usable token.

#include "app/shell/failure.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace orvela::account {

// The service's error body: {"code": …, "detail": …}, both optional texts.
struct ApiErrorDetail {
    std::optional<QString> code;
    std::optional<QString> detail;

    bool operator==(const ApiErrorDetail&) const = default;
    [[nodiscard]] static QString typeName() { return QStringLiteral("ApiErrorDetail"); }
    [[nodiscard]] QString toString() const;

    // None when `json` is not an object whose "code" and "detail" are texts, null or absent.
    [[nodiscard]] static std::optional<ApiErrorDetail> fromJson(const nlohmann::ordered_json& json);
    // None for an empty body, a body that is not JSON, or JSON of another shape.
    [[nodiscard]] static std::optional<ApiErrorDetail> fromBody(const QByteArray& body);
    [[nodiscard]] nlohmann::ordered_json toJson() const;
};

class ApiException final : public Failure {
public:
    ApiException(QString message, int statusCode, std::optional<ApiErrorDetail> detail = std::nullopt)
        : message_(std::move(message)), statusCode_(statusCode), detail_(std::move(detail)) {}

    [[nodiscard]] const QString& message() const { return message_; }
    [[nodiscard]] int statusCode() const { return statusCode_; }
    [[nodiscard]] const std::optional<ApiErrorDetail>& detail() const { return detail_; }
    // detail.code, when the body carried one.
    [[nodiscard]] std::optional<QString> code() const { return detail_ ? detail_->code : std::nullopt; }

    // What screens show: the service's detail text, else "Error: " + code, else "[status] message".
    [[nodiscard]] QString toString() const override;

private:
    QString message_;
    int statusCode_;
    std::optional<ApiErrorDetail> detail_;
};

class UnauthenticatedException final : public Failure {
public:
    explicit UnauthenticatedException(std::optional<QString> message = std::nullopt)
        : message_(std::move(message)) {}
    [[nodiscard]] const std::optional<QString>& message() const { return message_; }
    [[nodiscard]] QString toString() const override {
        return QStringLiteral("UnauthenticatedException: ") + message_.value_or(QString());
    }

private:
    std::optional<QString> message_;
};

}  // namespace orvela::account
