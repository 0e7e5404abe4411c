#pragma once
// The lesson's subject and its remaining time under the user area: the subject's coloured tag,
// then "备课中" or the remaining minutes and seconds in fixed-width figures. Hidden while there
// is no subject. Accessible as a label named "<subject> <time>", e.g. "数学 05:30".
// Thread contract: UI thread.

#include "app/classroom/lesson_subject.h"

#include <QLabel>

#include <chrono>
#include <optional>

namespace orvela::classroom {

class SubjectBadge final : public QLabel {
    Q_OBJECT
public:
    explicit SubjectBadge(QWidget* parent = nullptr);

    void setLesson(std::optional<LessonSubject> subject, std::optional<std::chrono::milliseconds> remaining);

    [[nodiscard]] QString tagText() const { return tag_; }
    [[nodiscard]] QString timeText() const { return time_; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QRectF tagRect() const;

    std::optional<LessonSubject> subject_;
    QString tag_;
    QString time_;
    QFont tagFont_;
    QFont timeFont_;
};

}  // namespace orvela::classroom
