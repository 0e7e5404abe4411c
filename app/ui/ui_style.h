#pragma once
// Visual constants of the shared controls: colours, sizes, radii, fonts and durations.
// Paint code reads them by name; no control hard-codes a colour or a size.

#include <QColor>
#include <QEasingCurve>
#include <QPointF>

#include <chrono>

namespace orvela::ui::style {

using std::chrono::milliseconds;

// Colours (light mode).
inline const QColor kBlue = QColor(0x00, 0x7A, 0xFF);
inline const QColor kRed = QColor(0xFF, 0x3B, 0x30);
inline const QColor kOrange = QColor(0xFF, 0x95, 0x00);
inline const QColor kGreen = QColor(0x34, 0xC7, 0x59);
inline const QColor kGrey = QColor(0x8E, 0x8E, 0x93);
inline const QColor kLabel = QColor(0x00, 0x00, 0x00);
inline const QColor kSecondaryLabel = QColor(0x3C, 0x3C, 0x43, 153);  // 60 %
inline const QColor kPlaceholder = QColor(0x3C, 0x3C, 0x43, 77);      // 30 %
inline const QColor kSeparator = QColor(0x3C, 0x3C, 0x43, 74);        // 29 %
inline const QColor kGroupedBackground = QColor(0xF2, 0xF2, 0xF7);
inline const QColor kRowBackground = QColor(0xFF, 0xFF, 0xFF);
inline const QColor kPressedFill = QColor(0xD1, 0xD1, 0xD6);
inline const QColor kDisabledFill = QColor(0xE5, 0xE5, 0xEA);
inline const QColor kDisabledText = kGrey;
inline const QColor kOnFill = QColor(0xFF, 0xFF, 0xFF);
inline const QColor kChevron = QColor(0xC4, 0xC4, 0xC7);
inline const QColor kSwitchOff = QColor(0xE9, 0xE9, 0xEA);
inline const QColor kKnob = QColor(0xFF, 0xFF, 0xFF);
inline const QColor kKnobShadow = QColor(0, 0, 0, 40);
inline const QColor kClearButton = QColor(0x3C, 0x3C, 0x43, 77);
inline const QColor kSpoke = kGrey;
inline const QColor kFocusRing = QColor(0x00, 0x7A, 0xFF, 153);  // 60 %
inline const QColor kFocusRingEdgeColour = QColor(0xFF, 0xFF, 0xFF);
// Opaque: the 94 % of the look needs a blur behind it, and text showing through reads badly.
inline const QColor kAlertBackground = QColor(0xF9, 0xF9, 0xF9);
inline const QColor kAlertPressed = QColor(0xE0, 0xE0, 0xE3);
inline const QColor kBarrier = QColor(0, 0, 0, 0x66);

// Type: point sizes at the fixed text scale.
inline constexpr int kTitleSize = 17;     // navigation titles, alert titles, body and row titles
inline constexpr int kSubtitleSize = 15;  // row subtitles, small buttons
inline constexpr int kCaptionSize = 13;   // captions, alert messages
inline const char* const kFontFamily = "Noto Sans CJK SC";

// Pressed and disabled looks.
inline constexpr double kFilledPressedOpacity = 0.8;
inline constexpr double kPlainPressedOpacity = 0.4;

// Focus ring drawn around a control that has keyboard focus: a white edge, then the blue ring,
// starting this far outside the control's shape.
inline constexpr double kFocusRingGap = 2;
inline constexpr double kFocusRingWidth = 3;
inline constexpr double kFocusRingEdge = 1;

// Navigation bar.
inline constexpr int kNavigationBarHeight = 44;
inline constexpr int kNavigationBarPadding = 8;

// Buttons.
inline constexpr int kFilledButtonHeight = 50;
inline constexpr double kFilledButtonRadius = 12;
inline constexpr int kButtonPadding = 16;
inline constexpr int kPlainButtonHeight = 44;

// Text field.
inline constexpr int kTextFieldHeight = 44;
inline constexpr double kTextFieldRadius = 10;
inline constexpr int kTextFieldPadding = 12;
inline constexpr int kClearButtonSide = 17;

// Switch.
inline constexpr int kSwitchWidth = 51;
inline constexpr int kSwitchHeight = 31;
inline constexpr int kKnobSide = 27;
inline constexpr milliseconds kSwitchDuration{200};

// Check box: a round mark; the consent row of the login screen uses the 32 one.
inline constexpr int kCheckBoxSide = 22;
inline constexpr int kCheckBoxLargeSide = 32;
inline constexpr double kCheckBoxRing = 1.5;

// Grouped list.
inline constexpr double kSectionRadius = 10;
inline constexpr int kSectionMargin = 16;
inline constexpr int kSectionHeaderHeight = 32;
inline constexpr int kRowHeight = 44;
inline constexpr int kRowWithSubtitleHeight = 60;
inline constexpr int kRowPadding = 16;
inline constexpr int kRowIconSide = 29;
inline constexpr int kRowIconGap = 12;
inline constexpr int kRowTrailingGap = 8;
inline constexpr int kChevronWidth = 8;
inline constexpr int kChevronHeight = 13;
inline constexpr double kChevronStroke = 2;

// Activity indicator.
inline constexpr int kIndicatorSide = 20;
inline constexpr int kIndicatorLargeSide = 37;
inline constexpr int kSpokeCount = 12;
inline constexpr milliseconds kIndicatorTurn{1000};

// Avatar.
inline constexpr int kAvatarSide = 42;
inline constexpr std::chrono::seconds kAvatarTimeout{15};

// Alert.
inline constexpr int kAlertWidth = 270;
inline constexpr double kAlertRadius = 14;
inline constexpr int kAlertPaddingTop = 20;
inline constexpr int kAlertPaddingSide = 16;
inline constexpr int kAlertPaddingBottom = 20;
inline constexpr int kAlertTitleGap = 8;  // between the title and the message
inline constexpr int kAlertActionHeight = 44;
inline constexpr int kAlertMargin = 24;  // least room kept around the alert in a small window
inline constexpr double kAlertStartScale = 1.1;
inline constexpr milliseconds kAlertShowDuration{250};
inline constexpr milliseconds kAlertHideDuration{150};

// Scroll indicator: a thin rounded bar floating over the view's edge in place of the desktop's
// scroll bar.
inline const QColor kScrollIndicator = QColor(0x8E, 0x8E, 0x93, 102);  // 40 %
inline constexpr int kScrollIndicatorWidth = 3;
inline constexpr int kScrollIndicatorInset = 2;  // from the view's edges
inline constexpr int kScrollIndicatorMinLength = 24;
inline constexpr milliseconds kScrollIndicatorLinger{800};

// Motion.
inline constexpr milliseconds kFadeDuration{250};
inline const QEasingCurve kEaseInOut = [] {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment({0.42, 0}, {0.58, 1}, {1, 1});
    return curve;
}();
inline const QEasingCurve kEaseOut = QEasingCurve(QEasingCurve::OutCubic);

}  // namespace orvela::ui::style
