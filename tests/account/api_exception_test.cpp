/*
 * Checks the text forms of account API errors: how an ApiException builds its message from an HTTP
 * status, a fallback message and a parsed response body, how an ApiErrorDetail prints and
 * round-trips through JSON, and how an unauthenticated error and a failed Result<void> render as
 * text.
 */
#include "app/account/api_exception.h"
#include "app/shell/result.h"

#include <gtest/gtest.h>

namespace orvela::account {
namespace {

TEST(ApiExceptionTest, TextFormFromStatusAndBody) {
    struct Case {
        const char* what;
        int status;
        QByteArray body;
        QString expected;
        bool hasDetail;
    };
    // Per these rows, a JSON object whose "code" is a string or absent parses to a detail, and any
    // other body parses to none. The text is the detail's "detail" when that is a string, else
    // "Error: <code>", else "[status] message". So {"code":7} gives "[500] Login failed", and {}
    // keeps a detail but still falls back to "[418] Login failed".
    const Case cases[] = {
        {"code only", 400, R"({"code":"TRIAL_OVER"})", QStringLiteral("Error: TRIAL_OVER"), true},
        {"code and detail", 400, R"({"code":"X","detail":"余额不足"})", QStringLiteral("余额不足"), true},
        {"detail null", 400, R"({"code":"X","detail":null})", QStringLiteral("Error: X"), true},
        {"html", 502, "<html>Bad Gateway</html>", QStringLiteral("[502] Login failed"), false},
        {"empty", 500, "", QStringLiteral("[500] Login failed"), false},
        {"json of another shape", 500, R"({"code":7})", QStringLiteral("[500] Login failed"), false},
        {"json array", 500, "[]", QStringLiteral("[500] Login failed"), false},
        {"empty object", 418, "{}", QStringLiteral("[418] Login failed"), true},
    };
    for (const auto& c : cases) {
        const ApiException e(QStringLiteral("Login failed"), c.status, ApiErrorDetail::fromBody(c.body));
        EXPECT_EQ(e.toString(), c.expected) << c.what;
        EXPECT_EQ(e.detail().has_value(), c.hasDetail) << c.what;
    }
}

TEST(ApiExceptionTest, DetailTextFormAndJson) {
    const ApiErrorDetail d{QStringLiteral("NO_SCHEDULE"), std::nullopt};
    EXPECT_EQ(d.toString(), QStringLiteral("ApiErrorDetail(code: NO_SCHEDULE, detail: null)"));
    EXPECT_EQ(d.toJson().dump(), R"({"code":"NO_SCHEDULE","detail":null})");
    // A null "detail" survives the JSON round trip, so the parsed value compares equal to the
    // original.
    EXPECT_EQ(ApiErrorDetail::fromJson(d.toJson()), d);
}

TEST(ApiExceptionTest, UnauthenticatedAndResultTextForms) {
    const Error unauthenticated = makeError<UnauthenticatedException>();
    // An empty message still leaves the ": " after the type name.
    EXPECT_EQ(unauthenticated->toString(), QStringLiteral("UnauthenticatedException: "));
    EXPECT_EQ(Result<void>::error(unauthenticated).toString(),
              QStringLiteral("Result<void>.error(UnauthenticatedException: )"));
    // Built without a body, the error falls back to "[status] message", and the Result wraps that
    // text.
    EXPECT_EQ(
        Result<void>::error(makeError<ApiException>(QStringLiteral("DeleteAccount failed"), 500)).toString(),
        QStringLiteral("Result<void>.error([500] DeleteAccount failed)"));
}

}  // namespace
}  // namespace orvela::account
