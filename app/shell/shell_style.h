#pragma once
// Visual constants of the application frame: page transitions, the settings panel card and its
// barrier, the navigation bar and the frame's own pages (error, legal document).

#include <QColor>
#include <QEasingCurve>
#include <QSize>
#include <QString>

namespace orvela::shell::style {

// Page transitions: ease-in-out, cubic (0.42, 0) (0.58, 1).
inline QEasingCurve pageCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

// The settings panel.
inline constexpr QSize kPanelSize(380, 500);
inline constexpr qreal kPanelRadius = 20;
inline constexpr int kBarrierAlphaLight = 0x33;
inline constexpr int kBarrierAlphaDark = 0x7A;

// Colours.
inline const QColor kSystemBlue(0x00, 0x7A, 0xFF);
inline const QColor kSystemGrey(0x8E, 0x8E, 0x93);
inline const QColor kLabel(0x00, 0x00, 0x00);
inline const QColor kSecondaryLabel(0x3C, 0x3C, 0x43, 153);  // 60 %
inline const QColor kSeparator(0x3C, 0x3C, 0x43, 74);        // 29 %
inline const QColor kGroupedBackground(0xF2, 0xF2, 0xF7);
inline const QColor kRowBackground(0xFF, 0xFF, 0xFF);
inline const QColor kPressedRow(0xD1, 0xD1, 0xD6);
inline const QColor kPageBackground(0xFF, 0xFF, 0xFF);

// Navigation bar.
inline constexpr int kBarHeight = 44;
inline constexpr int kBarTitlePx = 17;
inline constexpr int kBarButtonPx = 17;
inline constexpr int kBarSidePadding = 8;

// Text.
inline constexpr int kBodyPx = 17;
inline constexpr int kSubtitlePx = 15;
inline constexpr int kCaptionPx = 13;
inline constexpr int kDocumentPx = 15;

// The application's font on Linux and its default size.
inline const QString kFontFamily = QStringLiteral("Noto Sans CJK SC");
inline constexpr int kDefaultFontPx = 15;

}  // namespace orvela::shell::style
