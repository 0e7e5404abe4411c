#pragma once
// The board's scroll control: a thin track with a square thumb that the child drags to move the
// board's window along its strip. The thumb follows the value except while it is dragged.
//
//   BoardScrollBar bar(parent);
//   bar.setOnChange([&](double v) { controller.setScrollPosition(v); });
//   bar.setValue(controller.scrollPosition());  // on every `changed`
//
// Keyboard: Up/Down move a tenth, Page Up/Down a half, Home/End to either end.
// Thread contract: UI thread.

#include <QWidget>

#include <functional>
#include <optional>

namespace orvela::board {

class BoardScrollBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 36;
    static constexpr int kHeight = 260;
    static constexpr int kThumb = 36;
    static constexpr double kTravel = kHeight - kThumb;  // 224

    explicit BoardScrollBar(QWidget* parent = nullptr);

    [[nodiscard]] double value() const { return value_; }
    void setValue(double value);
    void setOnChange(std::function<void(double)> onChange) { onChange_ = std::move(onChange); }

    [[nodiscard]] bool isDragging() const { return dragStartY_.has_value(); }
    // Where the thumb's top is drawn: value × 224, or the drag position while dragging.
    [[nodiscard]] double thumbTop() const { return dragStartY_ ? current_ : value_ * kTravel; }

    [[nodiscard]] QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void dragTo(double pointerY);
    void endDrag();
    void step(double by);

    double value_ = 0;
    std::function<void(double)> onChange_;
    std::optional<double> dragStartY_;
    double startTop_ = 0;
    double current_ = 0;
};

}  // namespace orvela::board
