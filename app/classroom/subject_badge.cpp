/*
 * Shows a lesson's subject tag and remaining time as one rounded bar. setLesson stores the tag and
 * time texts, or hides the badge when there is no subject. It asks for a new layout only when the
 * tag changes or the time text changes length. sizeHint and paintEvent both place the tag with
 * tagRect, so the time always starts where the tag ends.
 */
#include "app/classroom/subject_badge.h"

#include "app/classroom/classroom_screen.h"
#include "app/classroom/classroom_style.h"
#include "app/ui/ui_paint.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orvela::classroom {

SubjectBadge::SubjectBadge(QWidget* parent)
    : QLabel(parent),
      tagFont_(ui::uiFont(style::kTagTextSize, QFont::DemiBold)),
      timeFont_(ui::uiFont(style::kTimeTextSize, QFont::DemiBold)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hide();
}

void SubjectBadge::setLesson(std::optional<LessonSubject> subject,
                             std::optional<std::chrono::milliseconds> remaining) {
    subject_ = subject;
    if (!subject) {
        hide();
        return;
    }
    const QString tag = subjectLabel(subject);
    const QString time = remainingTimeText(remaining);
    // Only the length matters, because sizeHint measures any time text longer than three
    // characters as "00:00". A countdown from 05:30 to 05:29 therefore skips the relayout.
    const bool resized = tag != tag_ || time.size() != time_.size();
    tag_ = tag;
    time_ = time;
    setText(subjectBadgeName(*subject, remaining));
    setAccessibleName(text());
    if (resized)
        updateGeometry();
    show();
    update();
}

QRectF SubjectBadge::tagRect() const {
    // The tag is inset by kBadgePadding from the top-left, and its height is the badge height less
    // that padding above and below.
    const double width = QFontMetricsF(tagFont_).horizontalAdvance(tag_) + 2 * style::kTagPadding;
    return {static_cast<double>(style::kBadgePadding), static_cast<double>(style::kBadgePadding), width,
            static_cast<double>(style::kBadgeHeight - 2 * style::kBadgePadding)};
}

QSize SubjectBadge::sizeHint() const {
    // The time takes the width of its widest form, so the badge keeps its size while counting.
    const double time =
        ui::tabularTextWidth(QFontMetricsF(timeFont_), time_.size() > 3 ? QStringLiteral("00:00") : time_);
    const double width = tagRect().right() + style::kTimePadding + time + style::kTimePadding;
    return {static_cast<int>(std::ceil(width)), style::kBadgeHeight};
}

void SubjectBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    QPainterPath bar;
    bar.addRoundedRect(box, box.height() / 2, box.height() / 2);
    p.fillPath(bar, style::kBarBackground);

    const QRectF tag = tagRect();
    QPainterPath tagShape;
    tagShape.addRoundedRect(tag, tag.height() / 2, tag.height() / 2);
    const QColor fill = subjectColor(subject_);
    p.fillPath(tagShape, fill);
    p.setFont(tagFont_);
    p.setPen(tagTextColor(fill));  // the tag keeps its colour; the text is what reads best on it
    p.drawText(tag, Qt::AlignCenter, tag_);

    p.setFont(timeFont_);
    p.setPen(style::kBarText);
    // The time is centred in the space to the right of the tag, across the full badge height.
    ui::drawTabularText(p, QRectF(tag.right(), 0, box.width() - tag.right(), box.height()), Qt::AlignCenter,
                        time_);
}

}  // namespace orvela::classroom
