/*
 * Turns engine method responses into application Results. `invoke` awaits the channel call, then
 * hands the response with the method and channel names to `toResult`, which maps each response
 * kind to a value or a specific failure. The two exception types render their text forms here.
 */
#include "app/bridges/method_channel_result.h"

namespace orvela::bridges {

namespace {
QString orNull(const std::optional<QString>& text) {
    // Absent parts print as the word "null" in the text forms.
    return text ? *text : QStringLiteral("null");
}

std::optional<QString> fromUtf8(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    // The native strings are read as UTF-8 through `fromStdString`.
    return QString::fromStdString(*text);
}
}  // namespace

QString MissingPluginException::toString() const {
    return QStringLiteral("MissingPluginException(No implementation found for method %1 on channel %2)")
        .arg(method_, channel_);
}

QString PlatformException::toString() const {
    return QStringLiteral("PlatformException(%1, %2, %3, %4)")
        .arg(code_, orNull(message_), QString::fromStdString(details_.toString()), orNull(stacktrace_));
}

Result<codec::EncodableValue> toResult(const engine::MethodResponse& response, const QString& method,
                                       const QString& channel) {
    using Kind = engine::MethodResponse::Kind;
    switch (response.kind()) {
        case Kind::success:
            return Result<codec::EncodableValue>::ok(response.result());
        case Kind::error: {
            // Example: code "denied" with no message gives a `PlatformException` whose message is
            // absent, not empty.
            const auto& error = response.error();
            return Result<codec::EncodableValue>::error(
                makeError<PlatformException>(QString::fromStdString(error.code), fromUtf8(error.message),
                                             error.details, fromUtf8(error.stacktrace)));
        }
        case Kind::notImplemented:
            return Result<codec::EncodableValue>::error(makeError<MissingPluginException>(method, channel));
        case Kind::undecodable:
            // An undecodable reply leaves the switch and becomes the `FormatFailure` below, which
            // carries the decoder's reason.
            break;
    }
    return Result<codec::EncodableValue>::error(makeError<FormatFailure>(
        QStringLiteral("Invalid reply to %1 on channel %2: %3")
            .arg(method, channel, QString::fromStdString(response.undecodableReason()))));
}

QCoro::Task<Result<codec::EncodableValue>> invoke(engine::MethodChannel channel, QString method,
                                                  codec::EncodableValue arguments) {
    const engine::MethodResponse response = co_await channel.invokeMethod(method, std::move(arguments));
    // The method and channel names are passed along so the missing-plugin and format failures name
    // the failed call.
    co_return toResult(response, method, channel.name());
}

}  // namespace orvela::bridges
