/*
 * Paint helpers: a pixel-sized font, text drawn so every digit takes the widest digit's width, and
 * lines one device pixel thick, all in the painter's logical units.
 */
#include "app/ui/ui_paint.h"

#include "app/ui/ui_style.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace orvela::ui {

QFont uiFont(int pixelSize, QFont::Weight weight) {
    QFont font(QString::fromLatin1(style::kFontFamily));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

namespace {
// The advance of the widest of the ten digits.
qreal digitCell(const QFontMetricsF& metrics) {
    qreal widest = 0;
    for (char c = '0'; c <= '9'; ++c) widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(c)));
    return widest;
}
}  // namespace

// If the widest digit is 10 px and "s" is 7 px, "59s" and "58s" both measure 10 + 10 + 7 = 27.
qreal tabularTextWidth(const QFontMetricsF& metrics, const QString& text) {
    const qreal cell = digitCell(metrics);
    qreal width = 0;
    for (const QChar c : text) width += c.isDigit() ? cell : metrics.horizontalAdvance(c);
    return width;
}

void drawTabularText(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, const QString& text) {
    const QFontMetricsF metrics(painter.font());
    const qreal cell = digitCell(metrics);
    const qreal width = tabularTextWidth(metrics, text);
    // Left and top are the defaults; a vertical centre puts the middle of the ascent-minus-descent
    // span on the rect's centre line.
    qreal x = rect.left();
    if (alignment & Qt::AlignHCenter)
        x = rect.center().x() - width / 2;
    else if (alignment & Qt::AlignRight)
        x = rect.right() - width;
    qreal baseline = rect.top() + metrics.ascent();
    if (alignment & Qt::AlignVCenter)
        baseline = rect.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    else if (alignment & Qt::AlignBottom)
        baseline = rect.bottom() - metrics.descent();
    // Each character is drawn alone, each digit shifted right by half its cell's spare width.
    for (const QChar c : text) {
        const qreal advance = metrics.horizontalAdvance(c);
        if (c.isDigit()) {
            painter.drawText(QPointF(x + (cell - advance) / 2, baseline), QString(c));
            x += cell;
        } else {
            painter.drawText(QPointF(x, baseline), QString(c));
            x += advance;
        }
    }
}

// One over the device pixel ratio, never above 1: 0.5 at 2×, and 1 at 1× or with no device.
qreal hairlineWidth(const QPainter& painter) {
    const QPaintDevice* device = painter.device();
    const qreal ratio = device ? device->devicePixelRatioF() : 1.0;
    return 1.0 / std::max<qreal>(ratio, 1.0);
}

void paintHairline(QPainter& painter, const QLineF& line, const QColor& color) {
    painter.save();
    // Antialiasing is off so the thin pen is not spread over neighbouring pixels; save and restore
    // keep the caller's pen and hints.
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(color);
    pen.setWidthF(hairlineWidth(painter));
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.drawLine(line);
    painter.restore();
}

}  // namespace orvela::ui
