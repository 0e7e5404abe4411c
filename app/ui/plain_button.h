#pragma once
// The plain button: tinted text without a background (navigation bar items, inline links);
// 40 % opacity while pressed, grey when disabled. An icon-only button needs an accessible
// name saying what it does.

#include <QAbstractButton>
#include <QColor>

namespace orvela::ui {

class PlainButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit PlainButton(const QString& text, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    void setPixelSize(int pixelSize);  // the 17 px body size by default
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

}  // namespace orvela::ui
