/*
 * Draws the two widgets of the classroom's user area as custom-painted capsule buttons.
 * SignInButton paints a blue capsule with a cached person icon and its label. UserChip owns a
 * child Avatar at its left, and setUser refreshes the name, the optional rank title and the rank
 * colour before asking for a new layout. Both widgets size themselves from the same font metrics
 * their paintEvent uses, and both call ui::pressOnReturn.
 */
#include "app/classroom/user_chip.h"

#include "app/classroom/classroom_screen.h"
#include "app/classroom/classroom_style.h"
#include "app/ui/return_press.h"
#include "app/ui/ui_paint.h"
#include "assets/asset_paths.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orvela::classroom {

namespace {

// The shadow is the same capsule shifted one pixel down and painted first, so only its bottom edge
// shows beneath the bar.
void paintBar(QPainter& p, const QRectF& box, bool pressed) {
    QPainterPath bar;
    bar.addRoundedRect(box, box.height() / 2, box.height() / 2);
    p.fillPath(bar.translated(0, 1), style::kBarShadow);
    p.fillPath(bar, pressed ? style::kBarPressed : style::kBarBackground);
}

}  // namespace

// ---- sign-in button ----

SignInButton::SignInButton(QWidget* parent) : QAbstractButton(parent) {
    setText(QStringLiteral("登录"));
    setAccessibleName(text());
    setToolTip(QStringLiteral("登录账户"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFont(ui::uiFont(style::kSignInTextSize, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ui::pressOnReturn(this);
}

QSize SignInButton::sizeHint() const {
    const double text = QFontMetricsF(font()).horizontalAdvance(this->text());
    const double width = 2 * style::kSignInPadding + assets::kSmallIconSize + style::kSignInIconGap + text;
    return {static_cast<int>(std::ceil(width)), style::kSignInHeight};
}

void SignInButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    QPainterPath capsule;
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    p.fillPath(capsule.translated(0, 1), style::kBarShadow);
    // The opacity set here stays in effect, so the icon and text drawn after the fill are dimmed
    // while the button is down too.
    p.setOpacity(isDown() ? ui::style::kFilledPressedOpacity : 1.0);
    p.fillPath(capsule, ui::style::kBlue);
    const double ratio = devicePixelRatioF();
    // The icon image is rendered once, and again only when the device pixel ratio changes, for
    // example after the window moves to a screen with a different scale.
    if (glyph_.isNull() || glyph_.devicePixelRatio() != ratio) {
        const QSize side(assets::kSmallIconSize, assets::kSmallIconSize);
        glyph_ = assets::icon(QString::fromLatin1(assets::kPersonIcon)).pixmap(side, ratio).toImage();
    }
    // The icon sits kSignInPadding from the left and is centred vertically. The label starts
    // kSignInIconGap after it, matching the widths that sizeHint adds up.
    const QRectF icon(style::kSignInPadding, (box.height() - assets::kSmallIconSize) / 2,
                      assets::kSmallIconSize, assets::kSmallIconSize);
    p.drawImage(icon, glyph_);
    p.setPen(ui::style::kOnFill);
    p.setFont(font());
    p.drawText(QRectF(icon.right() + style::kSignInIconGap, 0, box.width(), box.height()),
               Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- user chip ----

UserChip::UserChip(ui::NetworkGet avatarGet, QWidget* parent)
    : QAbstractButton(parent),
      avatar_(new ui::Avatar(std::move(avatarGet), style::kChipAvatarSide, this)),
      rankColour_(rankColor(std::nullopt)),
      nameFont_(ui::uiFont(style::kChipNameSize, QFont::DemiBold)),
      rankFont_(ui::uiFont(style::kRankTextSize, QFont::DemiBold)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setToolTip(QStringLiteral("设置"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicks pass through the avatar to the chip, so pressing anywhere on the chip presses the
    // button.
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatar_->setGeometry(style::kChipPadding, style::kChipPadding, style::kChipAvatarSide,
                         style::kChipAvatarSide);
    setText(displayName(QString()));
    setAccessibleName(text());
    ui::pressOnReturn(this);
}

void UserChip::setUser(const account::AuthUser& user) {
    setText(displayName(user.name));
    setAccessibleName(text());
    rankTitle_ = user.rankTitle;
    // An empty rank title counts as none, so no empty pill is drawn and no gap is reserved for
    // one.
    if (rankTitle_ && rankTitle_->isEmpty())
        rankTitle_.reset();
    setAccessibleDescription(rankTitle_.value_or(QString()));
    rankColour_ = rankColor(user.lessonCount);
    // A missing avatar URL is passed on as an empty address.
    avatar_->setAddress(user.avatarUrl.value_or(QString()));
    updateGeometry();
    update();
}

double UserChip::rankWidth() const {
    if (!rankTitle_)
        return 0;
    return QFontMetricsF(rankFont_).horizontalAdvance(*rankTitle_) + 2 * style::kRankPillPadding;
}

QString UserChip::elidedName() const {
    // Names wider than kChipNameMaxWidth end in an ellipsis. sizeHint and paintEvent both call
    // this, so the chip's width matches what is drawn.
    return QFontMetricsF(nameFont_).elidedText(text(), Qt::ElideRight, style::kChipNameMaxWidth);
}

QSize UserChip::sizeHint() const {
    double width = style::kChipPadding + style::kChipAvatarSide + style::kChipGap +
                   QFontMetricsF(nameFont_).horizontalAdvance(elidedName());
    if (rankTitle_)
        width += style::kChipGap + rankWidth();
    width += style::kChipTrailing;
    return {static_cast<int>(std::ceil(width)), style::kChipHeight};
}

void UserChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    paintBar(p, box, isDown());

    const double nameLeft = style::kChipPadding + style::kChipAvatarSide + style::kChipGap;
    const QString name = elidedName();
    const double nameWidth = QFontMetricsF(nameFont_).horizontalAdvance(name);
    p.setFont(nameFont_);
    p.setPen(style::kBarText);
    // The extra pixel of width gives the measured text some slack, so drawText does not clip it.
    p.drawText(QRectF(nameLeft, 0, nameWidth + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, name);

    if (rankTitle_) {
        const QRectF pill(nameLeft + nameWidth + style::kChipGap, (box.height() - style::kRankPillHeight) / 2,
                          rankWidth(), style::kRankPillHeight);
        QPainterPath shape;
        shape.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        // QColor::darker takes a percentage factor. If kPressedDarken were 0.8, 100 / 0.8 would
        // give darker(125), a colour at 80% of the rank colour's brightness.
        p.fillPath(shape, isDown() ? rankColour_.darker(static_cast<int>(100 / style::kPressedDarken))
                                   : rankColour_);
        p.setFont(rankFont_);
        p.setPen(style::kRankText);
        p.drawText(pill, Qt::AlignCenter, *rankTitle_);
    }
}

}  // namespace orvela::classroom
