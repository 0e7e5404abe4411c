/*
 * Converts lesson subjects to and from the service's numeric codes and gives each subject a log
 * name.
 */
#include "app/classroom/lesson_subject.h"

namespace orvela::classroom {

int wireCode(LessonSubject subject) {
    switch (subject) {
        case LessonSubject::math:
            return 1;
        case LessonSubject::english:
            return 2;
        case LessonSubject::chinese:
            return 3;
    }
    // Only for a value outside the enumerators; no subject has code 0.
    return 0;
}

std::optional<LessonSubject> lessonSubjectFromWireCode(std::int64_t code) {
    // Searches through wireCode so the codes live in one table; any other code, 0 included, gives
    // none.
    for (const auto s : {LessonSubject::math, LessonSubject::english, LessonSubject::chinese}) {
        if (wireCode(s) == code)
            return s;
    }
    return std::nullopt;
}

QString toString(LessonSubject subject) {
    switch (subject) {
        case LessonSubject::math:
            return QStringLiteral("LessonSubject.math");
        case LessonSubject::english:
            return QStringLiteral("LessonSubject.english");
        case LessonSubject::chinese:
            return QStringLiteral("LessonSubject.chinese");
    }
    return {};
}

}  // namespace orvela::classroom
