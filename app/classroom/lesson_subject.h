#pragma once
// The subject of a lesson, as the pre-check names it and the classroom shows it.

#include <QString>

#include <cstdint>
#include <optional>

namespace orvela::classroom {

// Wire codes of "subject" are fixed by the service: math 1, english 2, chinese 3.
enum class LessonSubject { math, english, chinese };

[[nodiscard]] int wireCode(LessonSubject subject);
[[nodiscard]] std::optional<LessonSubject> lessonSubjectFromWireCode(std::int64_t code);
[[nodiscard]] QString toString(LessonSubject subject);  // "LessonSubject.math"

}  // namespace orvela::classroom
