#pragma once
// Small painting helpers shared by the controls: the fonts at the fixed text scale, figures
// in fixed-width cells and device-pixel hairlines.

#include <QFont>
#include <QFontMetricsF>
#include <QLineF>
#include <QRectF>
#include <QString>

class QColor;
class QPainter;

namespace orvela::ui {

// Noto Sans CJK SC at `pixelSize` logical pixels. Sizes are pixels, not points, so text keeps
// its size whatever the desktop's font scaling or the screen's DPI says. DemiBold maps to the
// installed Bold face when no semibold face is present.
[[nodiscard]] QFont uiFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// Tabular figures: Qt 6.4's QFont cannot switch on the "tnum" feature and the CJK faces have
// proportional digits, so each digit is drawn centred in a cell as wide as the widest digit;
// other characters keep their own advance. "59s" and "58s" then take the same width.
[[nodiscard]] qreal tabularTextWidth(const QFontMetricsF& metrics, const QString& text);
void drawTabularText(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, const QString& text);

// A line one device pixel thick (the 0.5 px separator on a 2× screen).
void paintHairline(QPainter& painter, const QLineF& line, const QColor& color);
[[nodiscard]] qreal hairlineWidth(const QPainter& painter);

}  // namespace orvela::ui
