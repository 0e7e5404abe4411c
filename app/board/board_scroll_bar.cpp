/*
 * A fixed 36×260 focusable widget whose thumb top maps the 0–1 value onto 224 units of travel.
 * Dragging and keys never change the value themselves: they only report a proposed value through
 * onChange, and the thumb shows it once the owner calls setValue. While a drag lasts, the thumb
 * follows the pointer instead.
 */
#include "app/board/board_scroll_bar.h"

#include "app/board/board_style.h"
#include "app/ui/focus_ring.h"
#include "app/ui/ui_style.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvela::board {

BoardScrollBar::BoardScrollBar(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("白板滚动"));
    setAccessibleDescription(QStringLiteral("上下拖动或按方向键移动白板"));
    setCursor(Qt::OpenHandCursor);
}

void BoardScrollBar::setValue(double value) {
    // NaN is ignored so the thumb position stays a number; other values are clamped to 0–1.
    if (std::isnan(value))
        return;
    value_ = std::clamp(value, 0.0, 1.0);
    update();
}

void BoardScrollBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(style::kScrollTrack);
    // The 6-unit track is centred: (36 − 6) / 2 puts its left edge at x 15.
    p.drawRoundedRect(QRectF((kWidth - 6) / 2.0, 0, 6, kHeight), 3, 3);

    const bool dragging = isDragging();
    const QRectF thumb(0, thumbTop(), kThumb, kThumb);
    p.setBrush(dragging ? style::kScrollThumbDragged : style::kScrollThumb);
    p.drawRoundedRect(thumb, 8, 8);
    QPen grip(dragging ? style::kScrollGripDragged : style::kScrollGrip, 2);
    grip.setCapStyle(Qt::RoundCap);
    p.setPen(grip);
    const QPointF c = thumb.center();
    for (int i = -1; i <= 1; ++i)
        p.drawLine(QPointF(c.x() - 11, c.y() + 5 * i), QPointF(c.x() + 11, c.y() + 5 * i));
    if (ui::FocusIndicator::showsFocus(this)) {
        // The thumb moves inside the bar, so its ring is drawn here rather than around the bar.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ui::style::kFocusRing, ui::style::kFocusRingWidth));
        p.drawRoundedRect(thumb.adjusted(1.5, 1.5, -1.5, -1.5), 8, 8);
        p.setPen(QPen(ui::style::kFocusRingEdgeColour, ui::style::kFocusRingEdge));
        p.drawRoundedRect(thumb.adjusted(3.5, 3.5, -3.5, -3.5), 6, 6);
    }
}

void BoardScrollBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    dragStartY_ = event->position().y();
    // A press anywhere starts a drag from the thumb's current spot without reporting a change, so
    // the thumb does not jump to the pointer.
    startTop_ = value_ * kTravel;
    current_ = startTop_;
    update();
}

void BoardScrollBar::mouseMoveEvent(QMouseEvent* event) {
    if (dragStartY_)
        dragTo(event->position().y());
}

void BoardScrollBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        endDrag();
}

void BoardScrollBar::dragTo(double pointerY) {
    // Example: value 0.5 gives startTop 112; a pointer 50 units lower gives 162, reported as 162 /
    // 224 ≈ 0.72. Beyond the ends the top is clamped to 0 or 224, and an unchanged position is not
    // reported.
    const double top = std::clamp(startTop_ + (pointerY - *dragStartY_), 0.0, kTravel);
    if (std::abs(top - current_) > 1e-9 && onChange_)
        onChange_(top / kTravel);
    current_ = top;
    update();
}

void BoardScrollBar::endDrag() {
    // Clearing the start ends the drag; mouse moves are then ignored until the next left press.
    dragStartY_.reset();
    update();  // the thumb returns to the value
}

void BoardScrollBar::step(double by) {
    // Compared against value_, not against a drag position; Home's −1 and End's +1 clamp to the
    // ends, and at an end nothing is reported.
    const double next = std::clamp(value_ + by, 0.0, 1.0);
    if (next != value_ && onChange_)
        onChange_(next);
}

void BoardScrollBar::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up:
            step(-0.1);
            break;
        case Qt::Key_Down:
            step(0.1);
            break;
        case Qt::Key_PageUp:
            step(-0.5);
            break;
        case Qt::Key_PageDown:
            step(0.5);
            break;
        case Qt::Key_Home:
            step(-1);
            break;
        case Qt::Key_End:
            step(1);
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

}  // namespace orvela::board
