/*
 * Checks how ChatCheckResult::fromJson reads a chat-check response body: which keys may be absent
 * or null, which shapes are rejected as a FormatFailure, and how toString prints the result with
 * the connection token masked. It also pins the numeric wire codes of LessonSubject in both
 * directions.
 */
#include "app/classroom/chat_check_result.h"

#include <gtest/gtest.h>

namespace orvela::classroom {
namespace {

using Json = nlohmann::ordered_json;

// Only isTrial and serverTime are given. Every optional field then prints as null, and a missing
// boardImageSupported reads as true.
TEST(ChatCheckResultTest, ReadsTheNullAndAbsentRules) {
    const Result<ChatCheckResult> minimal =
        ChatCheckResult::fromJson(Json::parse(R"({"isTrial":true,"serverTime":"2026-03-01T08:00:00Z"})"));
    ASSERT_TRUE(minimal.isOk()) << minimal.toString().toStdString();
    EXPECT_TRUE(minimal.value().boardImageSupported);
    EXPECT_EQ(minimal.value().toString(),
              QStringLiteral(
                  "ChatCheckResult(isTrial: true, connectionToken: null, serverTime: 2026-03-01 "
                  "08:00:00.000Z, subject: null, scheduleId: null, lessonStartAt: null, lessonEndAt: null, "
                  "boardImageSupported: true)"));

    // The scheduleId comes as 42.0 and still reads as the integer 42. The serverTime carries a
    // +08:00 offset and microseconds; it is turned into UTC (16:00 +08:00 becomes 08:00Z) and kept
    // to milliseconds (.123456 becomes .123).
    const Result<ChatCheckResult> full = ChatCheckResult::fromJson(Json::parse(
        R"({"isTrial":false,"connectionToken":"ct-secret","serverTime":"2026-03-01T16:00:00.123456+08:00",)"
        R"("subject":3,"scheduleId":42.0,"lessonStartAt":"2026-03-01T08:30:00Z","lessonEndAt":null,)"
        R"("boardImageSupported":false})"));
    ASSERT_TRUE(full.isOk()) << full.toString().toStdString();
    const ChatCheckResult& r = full.value();
    EXPECT_EQ(r.subject, LessonSubject::chinese);
    EXPECT_EQ(r.scheduleId, 42);
    EXPECT_EQ(r.serverTime, QDateTime(QDate(2026, 3, 1), QTime(8, 0, 0, 123), Qt::UTC));
    EXPECT_EQ(
        r.toString(),
        QStringLiteral("ChatCheckResult(isTrial: false, connectionToken: ******, serverTime: 2026-03-01 "
                       "08:00:00.123Z, subject: LessonSubject.chinese, scheduleId: 42, lessonStartAt: "
                       "2026-03-01 08:30:00.000Z, lessonEndAt: null, boardImageSupported: false)"));
    // toString shows only asterisks, but reveal still hands back the token exactly as it was sent.
    EXPECT_EQ(r.connectionToken->reveal(), QStringLiteral("ct-secret"));
}

TEST(ChatCheckResultTest, MalformedBodiesAreFormatErrors) {
    // In order, the bodies are: missing isTrial, missing serverTime, isTrial that is not a bool, a
    // time that does not parse, subject code 9 outside 1 to 3, lessonEndAt given as a number, and
    // an array instead of an object.
    for (const char* body : {
             R"({"serverTime":"2026-03-01T08:00:00Z"})",
             R"({"isTrial":true})",
             R"({"isTrial":"yes","serverTime":"2026-03-01T08:00:00Z"})",
             R"({"isTrial":true,"serverTime":"yesterday"})",
             R"({"isTrial":true,"serverTime":"2026-03-01T08:00:00Z","subject":9})",
             R"({"isTrial":true,"serverTime":"2026-03-01T08:00:00Z","lessonEndAt":5})",
             R"([])",
         }) {
        SCOPED_TRACE(body);
        const auto r = ChatCheckResult::fromJson(Json::parse(body));
        ASSERT_TRUE(r.isError());
        EXPECT_TRUE(errorAs<FormatFailure>(r.error()));
    }
}

// Wire codes run 1, 2, 3 for math, english and chinese. Code 0 maps to no subject rather than to
// an error.
TEST(ChatCheckResultTest, SubjectWireCodes) {
    EXPECT_EQ(wireCode(LessonSubject::math), 1);
    EXPECT_EQ(wireCode(LessonSubject::english), 2);
    EXPECT_EQ(wireCode(LessonSubject::chinese), 3);
    EXPECT_EQ(lessonSubjectFromWireCode(2), LessonSubject::english);
    EXPECT_EQ(lessonSubjectFromWireCode(0), std::nullopt);
}

}  // namespace
}  // namespace orvela::classroom
