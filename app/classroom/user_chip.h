#pragma once
// The user area at the top left of the classroom: the sign-in button while nobody is signed in,
// otherwise the user's chip (round avatar, name or "无姓名", and the rank pill in the rank's
// colour when the user has a rank title). The chip darkens while pressed; a completed tap
// opens the settings. Both are push buttons for assistive tools: the chip is named by the
// shown name and described by the rank title.
// Thread contract: UI thread.

#include "app/account/auth_user.h"
#include "app/ui/avatar.h"
#include "app/ui/focus_ring.h"

#include <QAbstractButton>
#include <QImage>

namespace orvela::classroom {

class SignInButton final : public QAbstractButton, public ui::FocusRingShape {
    Q_OBJECT
public:
    explicit SignInButton(QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
    [[nodiscard]] ui::FocusShape focusShape() const override { return {rect(), height() / 2.0}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage glyph_;
};

class UserChip final : public QAbstractButton, public ui::FocusRingShape {
    Q_OBJECT
public:
    explicit UserChip(ui::NetworkGet avatarGet, QWidget* parent = nullptr);

    void setUser(const account::AuthUser& user);

    [[nodiscard]] QString shownName() const { return text(); }
    [[nodiscard]] bool showsRank() const { return rankTitle_.has_value(); }
    [[nodiscard]] QColor rankColour() const { return rankColour_; }
    [[nodiscard]] ui::Avatar* avatar() const { return avatar_; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
    [[nodiscard]] ui::FocusShape focusShape() const override { return {rect(), height() / 2.0}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QString elidedName() const;
    [[nodiscard]] double rankWidth() const;

    ui::Avatar* avatar_;
    std::optional<QString> rankTitle_;
    QColor rankColour_;
    QFont nameFont_;
    QFont rankFont_;
};

}  // namespace orvela::classroom
