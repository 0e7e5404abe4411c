/*
 * Draws a tinted text button with an optional icon. The icon and text are centred together as one
 * group, and tabular text goes through drawTabularText. sizeHint measures the same pieces
 * paintEvent draws, including the 4 px gap between icon and text, so the hint and the painting
 * agree.
 */
#include "app/ui/plain_button.h"

#include "app/ui/return_press.h"
#include "app/ui/ui_paint.h"
#include "app/ui/ui_style.h"

#include <QPainter>

#include <cmath>

namespace orvela::ui {

PlainButton::PlainButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent), color_(style::kBlue) {
    setText(text);
    setFont(uiFont(style::kTitleSize));
    setFocusPolicy(Qt::StrongFocus);
    pressOnReturn(this);
    setCursor(Qt::PointingHandCursor);
}

void PlainButton::setColor(const QColor& color) {
    color_ = color;
    update();
}

void PlainButton::setPixelSize(int pixelSize) {
    // The current weight is kept, and the size hint is refreshed because the text's width changes.
    setFont(uiFont(pixelSize, font().weight()));
    updateGeometry();
}

void PlainButton::setTabularFigures(bool tabular) {
    tabular_ = tabular;
    updateGeometry();
    update();
}

QSize PlainButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // The 4 px gap is counted only when there are both an icon and text.
    const int iconWidth = icon().isNull() ? 0 : iconSize().width() + (text().isEmpty() ? 0 : 4);
    const int textWidth = tabular_
                              ? static_cast<int>(std::ceil(tabularTextWidth(QFontMetricsF(font()), text())))
                              : metrics.horizontalAdvance(text());
    return {textWidth + iconWidth + style::kButtonPadding, style::kPlainButtonHeight};
}

void PlainButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pressed opacity covers both the icon and the text.
    if (isDown())
        painter.setOpacity(style::kPlainPressedOpacity);
    const QColor color = isEnabled() ? color_ : style::kDisabledText;
    QRect area = rect();
    if (!icon().isNull()) {
        const QSize side = iconSize();
        const int textWidth = text().isEmpty() ? 0 : QFontMetrics(font()).horizontalAdvance(text()) + 4;
        // The icon and text are centred as a group. For width 100, a 20 px icon and a 40 px text,
        // left is 18 and the text area starts at 42.
        const int left = (width() - side.width() - textWidth) / 2;
        icon().paint(&painter, QRect(QPoint(left, (height() - side.height()) / 2), side), Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
        area.setLeft(left + side.width() + 4);
        area.setWidth(textWidth);
    }
    painter.setFont(font());
    painter.setPen(color);
    if (tabular_)
        drawTabularText(painter, area, Qt::AlignCenter, text());
    else
        painter.drawText(area, Qt::AlignCenter, text());
    painter.setOpacity(1);
}

FocusShape PlainButton::focusShape() const {
    return {QRectF(rect()).adjusted(2, 6, -2, -6), 6};
}

}  // namespace orvela::ui
