#pragma once
// Method-channel outcomes as the application's errors. Every bridge calls native code through
// `invoke`, which comes back with the result or one of these failures, and then turns a
// PlatformException into its own error type (VoxlaneException, PermissionError, ...).
//
//   engine::MethodChannel channel(messenger, QStringLiteral("permora"));
//   const Result<codec::EncodableValue> r = co_await bridges::invoke(channel, QStringLiteral("check"), 1);
//   if (auto platform = errorAs<bridges::PlatformException>(r.error())) ...

#include "app/shell/failure.h"
#include "app/shell/result.h"
#include "engine/codec/encodable_value.h"
#include "engine/method_channel.h"
#include "engine/method_response.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace orvela::bridges {

// No native handler answered the call (no plug-in registered for the channel, or it declined).
class MissingPluginException final : public Failure {
public:
    MissingPluginException(QString method, QString channel)
        : method_(std::move(method)), channel_(std::move(channel)) {}

    [[nodiscard]] const QString& method() const { return method_; }
    [[nodiscard]] const QString& channel() const { return channel_; }
    // "MissingPluginException(No implementation found for method X on channel Y)"
    [[nodiscard]] QString toString() const override;

private:
    QString method_;
    QString channel_;
};

// The native side answered with an error envelope.
class PlatformException final : public Failure {
public:
    PlatformException(QString code, std::optional<QString> message, codec::EncodableValue details,
                      std::optional<QString> stacktrace = std::nullopt)
        : code_(std::move(code)),
          message_(std::move(message)),
          details_(std::move(details)),
          stacktrace_(std::move(stacktrace)) {}

    [[nodiscard]] const QString& code() const { return code_; }
    [[nodiscard]] const std::optional<QString>& message() const { return message_; }
    [[nodiscard]] const codec::EncodableValue& details() const { return details_; }
    [[nodiscard]] const std::optional<QString>& stacktrace() const { return stacktrace_; }
    // "PlatformException(code, message, details, stacktrace)", absent parts as null.
    [[nodiscard]] QString toString() const override;

private:
    QString code_;
    std::optional<QString> message_;
    codec::EncodableValue details_;
    std::optional<QString> stacktrace_;
};

// The response as a Result: the value, MissingPluginException, PlatformException, or a
// FormatFailure for a reply that could not be decoded.
[[nodiscard]] Result<codec::EncodableValue> toResult(const engine::MethodResponse& response,
                                                     const QString& method, const QString& channel);

// Calls `method` on `channel` and returns the outcome as a Result.
[[nodiscard]] QCoro::Task<Result<codec::EncodableValue>> invoke(engine::MethodChannel channel, QString method,
                                                                codec::EncodableValue arguments = {});

}  // namespace orvela::bridges

namespace orvela {
// Result<codec::EncodableValue> has a text form: "Result<Object?>.ok({a: 1})".
template <>
struct TypeName<codec::EncodableValue> {
    static QString get() { return QStringLiteral("Object?"); }
};
}  // namespace orvela

namespace orvela::codec {
[[nodiscard]] inline QString textOf(const EncodableValue& value) {
    return QString::fromStdString(value.toString());
}
}  // namespace orvela::codec
