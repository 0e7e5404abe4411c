// Bodies of the service's answers, read as every reader of the API client reads them: the
// current user (sign-in and user), the lesson pre-check (with the server clock it sets), the
// upload presign, and the error body of a failed request. An input that starts with a
// "Content-Type: " line is a body of that type; anything else is a JSON body. Whatever the
// bytes, each reader gives its record or a FormatFailure, and records survive a round trip.
#include "app/account/api_exception.h"
#include "app/account/auth_user.h"
#include "app/account/presign_result.h"
#include "app/account/response_body.h"
#include "app/classroom/chat_check_result.h"
#include "app/classroom/server_clock.h"
#include "tests/fuzz/fuzz_check.h"

#include <QByteArray>

#include <cstdint>

using namespace orvela;
using namespace orvela::account;
using orvela::classroom::ChatCheckResult;
using orvela::classroom::dateTimeText;
using orvela::fuzz::require;

namespace {

template <class T>
void requireFormatFailure(const Result<T>& result, const char* what) {
    if (!result)
        require(errorAs<FormatFailure>(result.error()) != nullptr, what);
}

void readPreCheck(const nlohmann::ordered_json& json) {
    const Result<ChatCheckResult> check = ChatCheckResult::fromJson(json);
    requireFormatFailure(check, "a bad pre-check answer is not a FormatFailure");
    if (!check)
        return;
    require(check.value().serverTime.isValid(), "a pre-check answer without a valid server time");
    require(!check.value().toString().isEmpty(), "a pre-check answer has no text form");
    const QDateTime localNow = QDateTime(QDate(2024, 5, 1), QTime(8, 30), Qt::UTC);
    classroom::ServerClock clock([localNow] { return localNow; });
    clock.update(check.value().serverTime, std::chrono::milliseconds(250));
    require(clock.adjustedNow().isValid(), "the server clock runs off the calendar");
    (void)dateTimeText(clock.adjustedNow().toLocalTime());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QByteArray contentType = QByteArrayLiteral("application/json");
    if (body.startsWith("Content-Type: ")) {
        const qsizetype end = body.indexOf('\n');
        contentType = body.mid(14, end < 0 ? -1 : end - 14);
        body = end < 0 ? QByteArray() : body.mid(end + 1);
    }

    // A failed request: only the error body is read, straight from the bytes.
    const std::optional<ApiErrorDetail> detail = ApiErrorDetail::fromBody(body);
    if (detail)
        require(ApiErrorDetail::fromJson(detail->toJson()) == detail,
                "an error body changes over a round trip");
    (void)ApiException(QStringLiteral("GetChatCheck failed"), 400, detail).toString();

    const Result<nlohmann::ordered_json> json = jsonResponseBody(body, contentType);
    requireFormatFailure(json, "an unreadable body is not a FormatFailure");
    if (!json)
        return 0;

    const Result<AuthUser> user = AuthUser::fromJson(json.value());
    requireFormatFailure(user, "a bad user is not a FormatFailure");
    if (user) {
        // The stored form keeps the colour without its alpha.
        AuthUser expected = user.value();
        expected.backgroundColor.setAlpha(255);
        const Result<AuthUser> again = AuthUser::fromJsonText(user.value().toJsonText());
        require(again.isOk() && again.value() == expected, "a user changes when stored and read back");
        require(!user.value().toString().isEmpty(), "a user has no text form");
    }

    readPreCheck(json.value());

    const Result<PresignResult> presign = PresignResult::fromJson(json.value());
    requireFormatFailure(presign, "a bad presign answer is not a FormatFailure");
    return 0;
}
