#pragma once
// Visual constants of the board's drawing: colours, guide geometry, picture handles.
// Paint code reads them by name; nothing else in the board hard-codes a colour or a size.

#include <QColor>

namespace orvela::board::style {

inline const QColor kInk = QColor(0, 0, 0, 255);
inline const QColor kGuideLine = QColor(231, 69, 60, 255);
inline const QColor kOpenGuideShade = QColor(0, 0, 0, 6);
inline const QColor kPictureFrame = QColor(255, 0, 0, 255);
inline const QColor kHandleFill = QColor(255, 255, 255, 255);
inline const QColor kEraserCursor = QColor(0, 0, 0, 50);

// Writing guides: square hanzi cells; four-line groups with a gap between them.
inline constexpr double kHanziCell = 64;
inline constexpr double kFourLinesHeight = 64;
inline constexpr double kFourLinesGap = 30;
inline constexpr double kFourLinesPitch = kFourLinesHeight + kFourLinesGap;
inline constexpr double kGuideBoldWidth = 2;
inline constexpr double kGuideThinWidth = 1;
inline constexpr double kGuideDashUnit = 4;  // dashed centre lines of a hanzi cell

inline constexpr double kLineDashUnit = 5;  // dashed lines

inline constexpr double kPictureFrameWidth = 2;
inline constexpr double kHandleSide = 12;

}  // namespace orvela::board::style
