#pragma once
// Visual constants of the diagnostics page.

#include "app/ui/ui_style.h"

#include <QColor>
#include <QEasingCurve>

#include <chrono>

namespace orvela::settings::diagnostics_style {

using std::chrono::milliseconds;

inline const QColor kBackground = ui::style::kGroupedBackground;
inline const QColor kReportText = ui::style::kSecondaryLabel;
inline const QColor kReportBackground = ui::style::kRowBackground;
inline const QColor kIconColor = ui::style::kBlue;

inline constexpr int kReportTextSize = 14;
inline constexpr int kReportPadding = 12;
inline constexpr double kReportRadius = ui::style::kSectionRadius;
inline constexpr int kMargin = 16;
inline constexpr int kGap = 12;

// The copy icon: two overlapping squares.
inline constexpr int kCopyIconSide = 22;
inline constexpr double kCopyIconSquare = 13;
inline constexpr double kCopyIconOffset = 5;
inline constexpr double kCopyIconRadius = 2.5;
inline constexpr double kCopyIconStroke = 1.6;

// After each new piece the report scrolls to its end.
inline constexpr milliseconds kScrollDuration{300};
inline const QEasingCurve kScrollEasing = ui::style::kEaseOut;

}  // namespace orvela::settings::diagnostics_style
