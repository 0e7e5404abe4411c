#pragma once
// The plain button: tinted text without a background (navigation bar items, inline links);
// 40 % opacity while pressed, grey when disabled. An icon-only button needs an accessible
// name saying what it does.

#include "app/ui/focus_ring.h"

#include <QAbstractButton>
#include <QColor>

namespace orvela::ui {

class PlainButton final : public QAbstractButton, public FocusRingShape {
    Q_OBJECT
public:
    explicit PlainButton(const QString& text, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    void setPixelSize(int pixelSize);  // the 17 px body size by default
    // Digits in equal cells, so that a countdown ("59s", "58s") does not jiggle.
    void setTabularFigures(bool tabular);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

    [[nodiscard]] FocusShape focusShape() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    bool tabular_ = false;
};

}  // namespace orvela::ui
