/*
 * Paints a checkable round mark inside a fixed-size button. The mark is a disc set kRoom pixels in
 * from the largest centred square. It is filled with a tick when checked and stroked as a ring
 * when not. focusShape reports that same disc, so the focus ring hugs the mark rather than the
 * widget's corners.
 */
#include "app/ui/check_box.h"

#include "app/ui/ui_paint.h"
#include "app/ui/ui_style.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace orvela::ui {

namespace {
// Room around the mark, kept from when the ring was drawn inside the box.
constexpr int kRoom = 3;
}  // namespace

CheckBox::CheckBox(int side, QWidget* parent)
    : QAbstractButton(parent), side_(side > 0 ? side : style::kCheckBoxSide) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The default side of 22 gives a 28 × 28 widget.
QSize CheckBox::sizeHint() const {
    return {side_ + 2 * kRoom, side_ + 2 * kRoom};
}

void CheckBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    const qreal room = kRoom;
    const QRectF disc = box.adjusted(room, room, -room, -room);
    // While pressed, the opacity sits halfway between the plain pressed opacity and fully opaque.
    if (isDown())
        painter.setOpacity(style::kPlainPressedOpacity + (1 - style::kPlainPressedOpacity) / 2);
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(isEnabled() ? style::kBlue : style::kDisabledText);
        painter.drawEllipse(disc);
        // The tick's stroke width and points are fractions of the disc, so the mark scales with
        // any side.
        QPen tick(style::kOnFill, disc.width() / 11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(tick);
        painter.setBrush(Qt::NoBrush);
        QPainterPath mark;
        const auto at = [&](qreal x, qreal y) {
            return QPointF(disc.left() + disc.width() * x, disc.top() + disc.height() * y);
        };
        mark.moveTo(at(0.28, 0.52));
        mark.lineTo(at(0.44, 0.67));
        mark.lineTo(at(0.72, 0.37));
        painter.drawPath(mark);
    } else {
        painter.setPen(QPen(isEnabled() ? style::kGrey : style::kDisabledFill, style::kCheckBoxRing));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the pen width, so the stroke stays inside the disc instead of straddling
        // its edge.
        const qreal inset = style::kCheckBoxRing / 2;
        painter.drawEllipse(disc.adjusted(inset, inset, -inset, -inset));
    }
    painter.setOpacity(1);
}

FocusShape CheckBox::focusShape() const {
    // The same disc that paintEvent draws; a radius of half its side makes the ring a circle.
    const qreal side = std::min(width(), height()) - 2 * kRoom;
    return {QRectF((width() - side) / 2, (height() - side) / 2, side, side), side / 2};
}

}  // namespace orvela::ui
