/*
 * Paints a tinted button, rounded or capsule, with centred and elided text, and reports the same
 * outline as its focus shape. Changing the tint or shape repaints at once.
 */
#include "app/ui/filled_button.h"

#include "app/ui/return_press.h"
#include "app/ui/ui_paint.h"
#include "app/ui/ui_style.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace orvela::ui {
namespace {
// Blue is both its own case and the result for any value outside the switch.
QColor tintColor(FilledButton::Tint tint) {
    switch (tint) {
        case FilledButton::Tint::red:
            return style::kRed;
        case FilledButton::Tint::orange:
            return style::kOrange;
        case FilledButton::Tint::blue:
            break;
    }
    return style::kBlue;
}
}  // namespace

FilledButton::FilledButton(const QString& text, Tint tint, QWidget* parent)
    : QAbstractButton(parent), tint_(tint) {
    setText(text);
    setFont(uiFont(style::kTitleSize, QFont::DemiBold));
    setFocusPolicy(Qt::StrongFocus);
    pressOnReturn(this);
    // Expands horizontally, so layouts can stretch it across a row while its height stays fixed.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FilledButton::setTint(Tint tint) {
    tint_ = tint;
    update();
}

void FilledButton::setShape(Shape shape) {
    shape_ = shape;
    update();
}

QSize FilledButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // The width is the text plus padding on both sides plus one extra button height. For instance,
    // a 100 px text with padding 16 and height 44 would ask for 176 px.
    return {metrics.horizontalAdvance(text()) + 2 * style::kButtonPadding + style::kFilledButtonHeight,
            style::kFilledButtonHeight};
}

void FilledButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = rect();
    // A capsule uses half the height as its radius, so its ends are full semicircles.
    const qreal radius = shape_ == Shape::capsule ? body.height() / 2 : style::kFilledButtonRadius;
    if (isDown())
        painter.setOpacity(style::kFilledPressedOpacity);
    QPainterPath path;
    path.addRoundedRect(body, radius, radius);
    painter.fillPath(path, isEnabled() ? tintColor(tint_) : style::kDisabledFill);
    painter.setFont(font());
    painter.setPen(isEnabled() ? style::kOnFill : style::kDisabledText);
    // Eliding keeps the padding clear on both sides; the full text stays available in text().
    const QString shown = QFontMetrics(font()).elidedText(text(), Qt::ElideRight,
                                                          int(body.width()) - 2 * style::kButtonPadding);
    painter.drawText(body, Qt::AlignCenter, shown);
}

FocusShape FilledButton::focusShape() const {
    // Uses the same radius as paintEvent, so the ring follows the painted outline.
    return {rect(), shape_ == Shape::capsule ? height() / 2.0 : style::kFilledButtonRadius};
}

}  // namespace orvela::ui
