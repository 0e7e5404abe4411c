#pragma once
// Visual constants of the board: the paper, the drawing's colours, guide geometry, picture
// handles, and the colours of the tool bar and the scroll control. Paint code reads them by
// name; nothing else in the board hard-codes a colour or a size.

#include <QColor>

namespace orvela::board::style {

// The board's background unless the signed-in user chose another.
inline const QColor kPaper = QColor(250, 249, 222);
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

// The tool bar: a dark panel over the blurred board, the chosen (or pressed) tool on a darker
// rounded square.
inline const QColor kToolbarPanel = QColor(0, 0, 0, 178);     // 70 %
inline const QColor kToolButtonLit = QColor(0, 0, 0, 77);     // 30 %
inline const QColor kToolGlyph = QColor(255, 255, 255, 255);  // tinted over the icon's ink

// The scroll control: a thin track, a thumb that darkens while dragged, white grip lines.
inline const QColor kScrollTrack = QColor(0, 0, 0, 51);          // 20 %
inline const QColor kScrollThumb = QColor(0, 0, 0, 128);         // 50 %
inline const QColor kScrollThumbDragged = QColor(0, 0, 0, 179);  // 70 %
inline const QColor kScrollGrip = QColor(255, 255, 255, 179);    // 70 %
inline const QColor kScrollGripDragged = QColor(255, 255, 255, 255);

}  // namespace orvela::board::style
