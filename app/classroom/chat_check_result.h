#pragma once
// The lesson pre-check's answer: whether this account may hold a lesson now, the lesson's
// subject and times, the one-time connection token, and the service's clock.

#include "app/classroom/lesson_subject.h"
#include "app/shell/result.h"
#include "app/shell/secret.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace orvela::classroom {

struct ChatCheckResult {
    bool isTrial = false;
    std::optional<Secret<>> connectionToken;
    QDateTime serverTime;
    std::optional<LessonSubject> subject;
    std::optional<std::int64_t> scheduleId;
    std::optional<QDateTime> lessonStartAt;
    std::optional<QDateTime> lessonEndAt;
    bool boardImageSupported = true;

    bool operator==(const ChatCheckResult&) const = default;
    [[nodiscard]] static QString typeName() { return QStringLiteral("ChatCheckResult"); }
    // Shown inside an error message, so the connection token appears masked.
    [[nodiscard]] QString toString() const;

    // "isTrial" and "serverTime" are required; an unknown subject code is an error.
    [[nodiscard]] static Result<ChatCheckResult> fromJson(const nlohmann::ordered_json& json);
};

// An ISO-8601 date and time; a text without an offset is local time.
[[nodiscard]] std::optional<QDateTime> parseIsoDateTime(const QString& text);
// "2024-05-01 08:30:00.000Z" for UTC times, without the "Z" for local ones.
[[nodiscard]] QString dateTimeText(const QDateTime& time);

}  // namespace orvela::classroom
