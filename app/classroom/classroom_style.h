#pragma once
// Sizes, colours, durations and texts of the classroom screen in one place; layout and paint code
// read them by name.

#include "app/ui/ui_style.h"

#include <QColor>

#include <chrono>

namespace orvela::classroom::style {

using std::chrono::milliseconds;

// Layout over the board: distance of every control from the window's edges.
inline constexpr int kEdgeMargin = 16;
inline constexpr int kAreaGap = 10;  // user area → badge, panel → note

// Sign-in button: a white capsule with the person glyph and "登录".
inline constexpr int kSignInHeight = 40;
inline constexpr int kSignInPadding = 14;
inline constexpr int kSignInIconGap = 6;
inline constexpr int kSignInTextSize = 15;

// User chip: a capsule bar with the avatar, the name and the rank pill.
inline constexpr int kChipHeight = 40;
inline constexpr int kChipAvatarSide = 30;
inline constexpr int kChipPadding = 5;  // around the avatar
inline constexpr int kChipGap = 8;      // avatar → name → pill
inline constexpr int kChipTrailing = 14;
inline constexpr int kChipNameSize = 15;
inline constexpr int kChipNameMaxWidth = 160;
inline constexpr int kRankPillHeight = 20;
inline constexpr int kRankPillPadding = 8;
inline constexpr int kRankTextSize = 12;
inline const QColor kBarBackground = QColor(255, 255, 255, 235);
inline const QColor kBarPressed = QColor(0xD1, 0xD1, 0xD6, 245);
inline const QColor kBarShadow = QColor(0, 0, 0, 28);
inline const QColor kBarText = ui::style::kLabel;
inline const QColor kRankText = QColor(255, 255, 255);
inline constexpr double kPressedDarken = 0.85;  // the rank pill while the chip is pressed

// Rank colours by lesson count.
inline constexpr int kRankMiddleFrom = 100;
inline constexpr int kRankMiddleTo = 399;
inline const QColor kRankLow = QColor(214, 91, 66);
inline const QColor kRankMiddle = QColor(43, 135, 198);
inline const QColor kRankHigh = QColor(241, 148, 29);
inline const QColor kRankUnknown = ui::style::kRed;

// Subject badge: the subject tag, then the remaining time.
inline constexpr int kBadgeHeight = 32;
inline constexpr int kBadgePadding = 4;
inline constexpr int kTagPadding = 10;
inline constexpr double kTagRadius = 12;
inline constexpr int kTagTextSize = 14;
inline constexpr int kTimeTextSize = 15;
inline constexpr int kTimePadding = 12;
inline const QColor kSubjectMath = QColor(8, 225, 67);
inline const QColor kSubjectEnglish = QColor(70, 196, 255);
inline const QColor kSubjectChinese = QColor(255, 204, 0);
inline const QColor kSubjectOther = ui::style::kGrey;
inline const QColor kTagText = QColor(255, 255, 255);
inline const QColor kTagTextDark = QColor(0, 0, 0, 217);

// Status pill.
inline constexpr int kPillMinWidth = 140;
inline constexpr int kPillMinHeight = 36;
inline constexpr int kPillPadding = 20;
inline constexpr int kPillTextSize = 15;
inline const QColor kPillBackground = QColor(0, 0, 0, 165);
inline const QColor kPillText = QColor(255, 255, 255);
inline const QColor kSweep = QColor(255, 255, 255, 90);
inline constexpr double kSweepWidth = 0.35;  // of the capsule's width
inline constexpr double kSweepFrom = -0.2;
inline constexpr double kSweepTo = 1.2;
inline constexpr milliseconds kSweepPeriod{1500};
inline constexpr milliseconds kPillFade{200};

// Note under the voice panel.
inline constexpr int kNoteSize = 12;
inline const QColor kNoteText = ui::style::kGrey;
inline const QColor kNoteBackground = QColor(255, 255, 255, 190);
inline constexpr int kNoteRadius = 8;
inline constexpr int kNotePadding = 6;

// Voice panel: the push-to-talk button, then the ending text above the level panel.
inline constexpr int kPanelGap = 12;
inline constexpr int kPushSide = 88;
inline constexpr double kPushPressedScale = 1.1;
inline constexpr milliseconds kPushScaleDuration{100};
inline constexpr double kPushRingWidth = 4;
inline const QColor kPushDisc = ui::style::kBlue;
inline const QColor kPushDiscDark = QColor(0x00, 0x55, 0xD4);
inline const QColor kPushRing = QColor(255, 255, 255, 200);
inline const QColor kEyes = QColor(255, 255, 255);
inline constexpr int kSpinnerSide = 30;

// Eyes while answering.
inline constexpr double kEyeWidth = 8;
inline constexpr double kEyeHeight = 14;
inline constexpr double kEyeBlinkShrink = 8;
inline constexpr double kEyeRadius = 4;
inline constexpr double kEyeSpread = 13;  // from the centre to each eye's centre
inline constexpr double kEyeRaise = 7;
inline constexpr milliseconds kBlinkHalf{150};
inline constexpr milliseconds kBlinkMinimumDelay{2000};
inline constexpr int kBlinkRandomDelayMs = 5000;

// Ending text pill.
inline constexpr int kEndingHeight = 24;
inline constexpr int kEndingPadding = 10;
inline constexpr int kEndingTextSize = 13;
inline constexpr milliseconds kEndingResize{200};
inline const QColor kEndingBackground = QColor(0, 0, 0, 150);
inline const QColor kEndingText = QColor(255, 255, 255);

// Level panel.
inline constexpr int kLevelWidth = 160;
inline constexpr int kLevelHeight = 40;
inline constexpr int kLevelPadding = 4;
inline constexpr double kLevelRadius = 12;
inline constexpr double kLevelMaxBarWidth = 2.5;
inline constexpr double kLevelSaturation = 0.8;
inline constexpr double kLevelLightness = 0.37;
inline constexpr double kLevelFirstHue = 120;
inline constexpr double kLevelHueRange = 240;
inline constexpr milliseconds kLevelFade{200};
inline const QColor kLevelBackground = QColor(255, 255, 255, 215);

// Dinosaurs.
inline constexpr int kDinoSide = 24;
inline constexpr int kDinoCount = 6;
inline constexpr milliseconds kDinoLoop{8000};
inline constexpr milliseconds kDinoRunCycle{1500};
inline constexpr double kDinoBob = 2;  // up and down, in logical pixels

}  // namespace orvela::classroom::style
