/*
 * Draws a saved account as a fixed-width button and turns presses into either the inherited click
 * or longPressed. A left press starts a single-shot timer of kLongPressMs. When it fires, it marks
 * the press as spent and releases the button, so the matching release is swallowed rather than
 * clicking. Delete, the Menu key and the context-menu event emit longPressed directly.
 */
#include "app/account/saved_account_button.h"

#include "app/account/login_style.h"
#include "app/ui/return_press.h"
#include "app/ui/ui_paint.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace orvela::account {

namespace {

QFont nameFont() {
    QFont font(QString::fromLatin1(ui::style::kFontFamily));
    font.setPixelSize(login_style::kSmallTextSize);
    return font;
}

}  // namespace

// The avatar ignores the mouse, so every press reaches the button. It is centred horizontally: (64
// − 58) / 2 = 3 px from the left.
SavedAccountButton::SavedAccountButton(const AuthUser& user, ui::NetworkGet get, QWidget* parent)
    : QAbstractButton(parent),
      user_(user),
      avatar_(new ui::Avatar(std::move(get), login_style::kAccountAvatarSide, this)) {
    setText(user.name);
    setAccessibleName(user.name);
    setAccessibleDescription(QStringLiteral("点击登录，长按删除登录信息"));
    setToolTip(user.name);
    setFocusPolicy(Qt::StrongFocus);
    ui::pressOnReturn(this);
    setCursor(Qt::PointingHandCursor);
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatar_->move((login_style::kAccountButtonWidth - login_style::kAccountAvatarSide) / 2, 0);
    avatar_->setAddress(user.avatarUrl.value_or(QString()));
    longPress_.setSingleShot(true);
    longPress_.setInterval(login_style::kLongPressMs);
    connect(&longPress_, &QTimer::timeout, this, [this] {
        longPressFired_ = true;
        setDown(false);
        Q_EMIT longPressed();
    });
}

// Width fixed at 64. Height is the 58 px avatar, the 4 px gap and one line of the name font.
QSize SavedAccountButton::sizeHint() const {
    return {login_style::kAccountButtonWidth, login_style::kAccountAvatarSide + login_style::kAccountNameGap +
                                                  QFontMetrics(nameFont()).height()};
}

void SavedAccountButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    else if (isDown())
        painter.setOpacity(ui::style::kPlainPressedOpacity);
    const QFont font = nameFont();
    painter.setFont(font);
    painter.setPen(login_style::kCaption);
    const int top = login_style::kAccountAvatarSide + login_style::kAccountNameGap;
    const QRect nameRect(0, top, width(), height() - top);
    // The name is cut with an ellipsis to the button's full width, below the avatar and the gap.
    const QString name = QFontMetrics(font).elidedText(user_.name, Qt::ElideRight, nameRect.width());
    painter.drawText(nameRect, Qt::AlignHCenter | Qt::AlignTop, name);
}

// A circle around the avatar: its geometry with a 29 px radius.
ui::FocusShape SavedAccountButton::focusShape() const {
    return {QRectF(avatar_->geometry()), login_style::kAccountAvatarSide / 2.0};
}

void SavedAccountButton::mousePressEvent(QMouseEvent* event) {
    // The flag is reset on every press, but only the left button arms the timer.
    longPressFired_ = false;
    if (event->button() == Qt::LeftButton)
        longPress_.start();
    QAbstractButton::mousePressEvent(event);
}

void SavedAccountButton::mouseReleaseEvent(QMouseEvent* event) {
    longPress_.stop();
    if (longPressFired_) {
        // The press became a long press: it is not also a click.
        longPressFired_ = false;
        setDown(false);
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void SavedAccountButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Menu) {
        if (isEnabled())
            Q_EMIT longPressed();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// Accepted so the event does not reach the parent. Skipped when the timer already fired for this
// press, so one gesture emits longPressed once.
void SavedAccountButton::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    longPress_.stop();
    if (isEnabled() && !longPressFired_)
        Q_EMIT longPressed();
}

}  // namespace orvela::account
