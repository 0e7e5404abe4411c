#pragma once
// The spinning wheel shown while something runs: grey spokes whose brightness turns around.
// It turns only while visible. Accessible as a progress bar named "加载中".

#include <QTimer>
#include <QWidget>

namespace orvela::ui {

class ActivityIndicator final : public QWidget {
    Q_OBJECT
public:
    enum class Size { medium, large };

    explicit ActivityIndicator(Size size = Size::medium, QWidget* parent = nullptr);

    [[nodiscard]] bool isAnimating() const { return timer_.isActive(); }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    int side_;
    int step_ = 0;
};

}  // namespace orvela::ui
