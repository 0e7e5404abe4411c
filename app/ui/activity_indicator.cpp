/*
 * Draws a waiting wheel. A timer runs only between show and hide, and each tick advances step_ by
 * one spoke and repaints. paintEvent draws the spokes around the centre, each fainter the further
 * it lies behind step_.
 */
#include "app/ui/activity_indicator.h"

#include "app/ui/ui_accessibility.h"
#include "app/ui/ui_style.h"

#include <QPainter>

namespace orvela::ui {

ActivityIndicator::ActivityIndicator(Size size, QWidget* parent)
    : QWidget(parent), side_(size == Size::large ? style::kIndicatorLargeSide : style::kIndicatorSide) {
    ensureAccessibleFactory();
    setAccessibleName(QStringLiteral("加载中"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // One turn is split over the spokes, e.g. 960 ms over 12 spokes ticks every 80 ms.
    timer_.setInterval(static_cast<int>(style::kIndicatorTurn.count() / style::kSpokeCount));
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % style::kSpokeCount;
        update();
    });
}

QSize ActivityIndicator::sizeHint() const {
    return {side_, side_};
}

void ActivityIndicator::showEvent(QShowEvent*) {
    timer_.start();
}

void ActivityIndicator::hideEvent(QHideEvent*) {
    timer_.stop();
}

void ActivityIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The smaller side keeps the wheel round in a widget that is not square.
    const qreal side = std::min(width(), height());
    const qreal outer = side / 2;
    const qreal inner = outer * 0.45;
    const qreal thickness = side * 0.09;
    painter.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < style::kSpokeCount; ++i) {
        // The spoke at the current step is darkest; the ones behind it fade out.
        const int age = (step_ - i + style::kSpokeCount) % style::kSpokeCount;
        QColor color = style::kSpoke;
        // Age 0 gets alpha 1 and the oldest spoke 0.25. With 12 spokes, age 4 gets 1 - 0.75*4/11 ≈
        // 0.73.
        color.setAlphaF(1.0 - 0.75 * age / (style::kSpokeCount - 1));
        painter.setPen(QPen(color, thickness, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(360.0 * i / style::kSpokeCount);
        // The line stops half a thickness short of the rim so its round cap stays inside the
        // widget.
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer + thickness / 2));
        painter.restore();
    }
}

}  // namespace orvela::ui
