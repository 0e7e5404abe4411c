#pragma once
// Sizes, colours and texts of the login page in one place; paint and layout code read them by name.

#include "app/ui/ui_style.h"

namespace orvela::account::login_style {

inline constexpr int kContentWidth = 300;  // the form and the saved-accounts block
inline constexpr int kBodySidePadding = 16;
inline constexpr int kBodyVerticalPadding = 24;
inline constexpr int kAccountButtonWidth = 64;
inline constexpr int kAccountAvatarSide = 58;
inline constexpr int kAccountNameGap = 4;
inline constexpr int kAccountSpacing = 12;  // between saved accounts, both ways
inline constexpr int kConsentBoxGap = 6;    // between the consent mark and its text
inline constexpr int kBlockGap = 24;        // below the saved accounts
inline constexpr int kFormGap = 20;         // form → login button → consent row
inline constexpr int kFieldGap = 12;
inline constexpr int kSmallTextSize = 14;  // captions, names and the consent row
inline constexpr int kConsentBoxSide = 32;
// The consent dialog: its paragraph at the consent row's size, and a quicker entrance than the
// other alerts.
inline constexpr int kConsentTextSize = 14;
inline constexpr std::chrono::milliseconds kConsentShowDuration{100};
inline constexpr int kLongPressMs = 500;
inline const QColor kCaption = ui::style::kGrey;
inline const QColor kLink = ui::style::kBlue;

}  // namespace orvela::account::login_style
