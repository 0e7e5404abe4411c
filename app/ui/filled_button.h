#pragma once
// The filled button of the screens: white semibold text on a coloured rounded rectangle (or a
// capsule), 80 % opacity while pressed, grey when disabled.
//
//   auto* remove = new FilledButton(QStringLiteral("删除我的账户"), FilledButton::Tint::red, this);
//   connect(remove, &QAbstractButton::clicked, this, &Page::confirmDeletion);

#include "app/ui/focus_ring.h"

#include <QAbstractButton>

namespace orvela::ui {

class FilledButton final : public QAbstractButton, public FocusRingShape {
    Q_OBJECT
public:
    enum class Tint { blue, red, orange };
    enum class Shape { rounded, capsule };

    explicit FilledButton(const QString& text, Tint tint = Tint::blue, QWidget* parent = nullptr);

    void setTint(Tint tint);
    [[nodiscard]] Tint tint() const { return tint_; }
    void setShape(Shape shape);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

    [[nodiscard]] FocusShape focusShape() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tint tint_;
    Shape shape_ = Shape::rounded;
};

}  // namespace orvela::ui
