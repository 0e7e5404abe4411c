#pragma once
// One saved account on the login page: a round avatar over the name cut with an ellipsis.
// A click signs in with it; a long press (or the context-menu key, or a right click) asks to
// remove it. Accessible as a push button named by the account's name.

#include "app/account/auth_user.h"
#include "app/ui/avatar.h"
#include "app/ui/focus_ring.h"

#include <QAbstractButton>
#include <QTimer>

namespace orvela::account {

class SavedAccountButton final : public QAbstractButton, public ui::FocusRingShape {
    Q_OBJECT
public:
    SavedAccountButton(const AuthUser& user, ui::NetworkGet get, QWidget* parent = nullptr);

    [[nodiscard]] const AuthUser& user() const { return user_; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] ui::FocusShape focusShape() const override;

Q_SIGNALS:
    void longPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    AuthUser user_;
    ui::Avatar* avatar_;
    QTimer longPress_;
    bool longPressFired_ = false;
};

}  // namespace orvela::account
