#pragma once
// Sizes, colours and fonts of the settings panel's pages in one place; layout and paint code
// read them by name. The shared figures (rows, sections, buttons) are in app/ui/ui_style.h.

#include "app/ui/ui_style.h"

namespace orvela::settings::style {

// Page body: sections on the grouped background.
// The first page fits the 380 × 500 panel without scrolling.
inline constexpr int kBodyMargin = 14;  // left and right of the sections
inline constexpr int kBodyTop = 12;     // below the navigation bar
inline constexpr int kSectionGap = 16;  // between sections
inline constexpr int kBodyBottom = 8;

// User header.
inline constexpr int kHeaderAvatarSide = 42;
inline constexpr int kHeaderPadding = 12;
inline constexpr int kHeaderGap = 12;  // avatar to the texts
inline constexpr int kNamePx = 16;     // bold
inline constexpr int kPhonePx = 14;
inline const QColor kPhoneColor = ui::style::kGrey;

// "检查更新" trailing marks.
inline const QColor kUpdateFailedColor = ui::style::kRed;

// "退出登录".
inline constexpr int kSignOutPx = 17;  // bold
inline const QColor kSignOutColor = ui::style::kRed;

// About page.
inline constexpr int kAppIconSide = 60;
inline constexpr int kAboutIconTop = 28;
inline constexpr int kVersionGap = 10;  // icon to the version text
inline constexpr int kVersionPx = 15;
inline const QColor kVersionColor = ui::style::kGrey;

// Account deletion page.
inline constexpr int kDangerIconSide = 48;
inline constexpr int kDangerTop = 28;
inline constexpr int kHeadingGap = 12;  // icon to heading, heading to the lines
inline constexpr int kHeadingPx = 18;   // bold
inline constexpr int kBulletPx = 15;
inline constexpr int kBulletGap = 8;
inline constexpr int kDeletionSide = 24;  // text and button margins
inline const QColor kDangerColor = ui::style::kRed;
inline const QColor kBulletColor = ui::style::kLabel;

// Microphone test page: a card with the hint, the level and the devices in use, then the
// notice and the button.
inline constexpr int kTestCardPadding = 16;
inline constexpr int kTestGap = 12;  // between the card's lines, and card, notice and button
inline constexpr int kHintPx = 17;
inline constexpr int kDevicePx = 13;
inline const QColor kHintColor = ui::style::kLabel;
inline const QColor kDeviceColor = ui::style::kGrey;
inline constexpr int kNoticePx = 13;
inline const QColor kNoticeColor = ui::style::kRed;

}  // namespace orvela::settings::style
