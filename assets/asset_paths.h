#pragma once
// Resource paths of every icon, image and sprite sheet the screens show, so no screen spells a path.
//
// Icons and images come in two renderings: "name.png" at the logical size given below and "name@2x.png" at
// twice that. Load them with icon(path) and take icon(path).pixmap(logicalSize, devicePixelRatioF()):
// QIcon(path) alone adds the @2x file only when the whole application runs at ratio 2, and QPixmap(path)
// never does. The sprite sheets are pixel art in one size only: draw them scaled with nearest-neighbour
// sampling (no SmoothPixmapTransform).

#include <QIcon>
#include <QRect>
#include <QString>

#include <array>

namespace orvela::assets {

// Tool bar glyphs: white on transparency, drawn 20 x 20 and tinted by the tool bar.
inline constexpr int kToolIconSize = 20;
inline constexpr char kGalleryAddIcon[] = ":/assets/icons/gallery_add.png";
inline constexpr char kHanziGridIcon[] = ":/assets/icons/hanzi_grid.png";
inline constexpr char kFourlinesIcon[] = ":/assets/icons/fourlines.png";
inline constexpr char kCircleIcon[] = ":/assets/icons/circle.png";
inline constexpr char kDashedLineIcon[] = ":/assets/icons/dashed_line.png";
inline constexpr char kSolidLineIcon[] = ":/assets/icons/solid_line.png";
inline constexpr char kPenIcon[] = ":/assets/icons/pen.png";
inline constexpr char kEraserIcon[] = ":/assets/icons/eraser.png";
inline constexpr char kTrashIcon[] = ":/assets/icons/trash.png";

// The sign-in button's person glyph: white, 20 x 20, for a dark or coloured button.
inline constexpr char kPersonIcon[] = ":/assets/icons/person.png";
// The diagnostics copy button: two overlapping sheets in the navigation bar's blue, 20 x 20.
inline constexpr char kCopyIcon[] = ":/assets/icons/copy.png";
inline constexpr int kSmallIconSize = 20;

// The push-to-talk face: a white voice wave, 40 x 40 on the blue disc.
inline constexpr char kWaveformIcon[] = ":/assets/icons/waveform.png";
inline constexpr int kWaveformIconSize = 40;

// The red warning triangle of the account deletion page, 48 x 48.
inline constexpr char kDangerIcon[] = ":/assets/icons/danger.png";
inline constexpr int kDangerIconSize = 48;

// The avatar shown when a user has none: square, its content inside the inscribed circle (crop it round).
inline constexpr char kDefaultAvatar[] = ":/assets/images/default_avatar.png";
inline constexpr int kDefaultAvatarSize = 120;

// The application icon of the about page, 60 x 60.
inline constexpr char kSplashIcon[] = ":/assets/appicon/splash-icon.png";
inline constexpr int kSplashIconSize = 60;

// The window and desktop icon in the sizes of a Linux desktop and a Windows icon group.
inline constexpr std::array<int, 7> kAppIconSizes{16, 24, 32, 48, 64, 128, 256};
QString appIconPath(int size);  // ":/assets/appicon/app_<size>.png"
QIcon applicationIcon();        // every size above

// Dinosaur sprite sheets: a horizontal strip of kDinoFrameCount square frames of kDinoFrameSize pixels.
// Frames 4 to 8 are the running cycle; 0-3 idle, 9-11 jump, 12-13 hurt, 14-16 crouch, 17-20 cheer,
// 21-23 sleep. The shadow is one frame, drawn under the sprite in the same box.
inline constexpr char kDinoDouxSheet[] = ":/assets/images/sprites/dino_doux.png";
inline constexpr char kDinoMortSheet[] = ":/assets/images/sprites/dino_mort.png";
inline constexpr char kDinoTardSheet[] = ":/assets/images/sprites/dino_tard.png";
inline constexpr char kDinoVitaSheet[] = ":/assets/images/sprites/dino_vita.png";
inline constexpr char kDinoShadow[] = ":/assets/images/sprites/dino_shadow.png";
inline constexpr int kDinoFrameSize = 24;
inline constexpr int kDinoFrameCount = 24;
inline constexpr int kDinoRunFirstFrame = 4;
inline constexpr int kDinoRunFrameCount = 5;

// The source rectangle of frame `frame` (0-based) in a dinosaur sheet.
constexpr QRect dinoFrameRect(int frame) {
    return QRect(frame * kDinoFrameSize, 0, kDinoFrameSize, kDinoFrameSize);
}

// "dir/name@2x.png" for "dir/name.png": the rendering for a device pixel ratio of 2.
QString highDpiPath(const QString& path);

// An icon holding both renderings of an icon or image path above.
QIcon icon(const QString& path);

}  // namespace orvela::assets
