#include "app/ui/scroll_indicator.h"

#include "app/ui/ui_animation.h"
#include "app/ui/ui_style.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace orvela::ui {

namespace {

// The indicator of one direction: a widget of the scroll area laid over the edge of its
// viewport, so the text keeps the whole width and the bar floats above it. It takes no clicks
// and no focus; the view still scrolls by wheel, keys and touch through its hidden scroll bar,
// whose value and range it reads.
class ScrollIndicatorOverlay final : public QWidget {
public:
    ScrollIndicatorOverlay(QAbstractScrollArea* area, Qt::Orientation orientation)
        : QWidget(area),
          area_(area),
          orientation_(orientation),
          bar_(orientation == Qt::Vertical ? area->verticalScrollBar() : area->horizontalScrollBar()) {
        setObjectName(QStringLiteral("scrollIndicator"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
        linger_.setSingleShot(true);
        linger_.setInterval(style::kScrollIndicatorLinger);
        connect(&linger_, &QTimer::timeout, this, &ScrollIndicatorOverlay::fadeOut);
        connect(bar_, &QScrollBar::valueChanged, this, &ScrollIndicatorOverlay::flash);
        connect(bar_, &QScrollBar::rangeChanged, this, [this] { update(); });
        area->installEventFilter(this);
        area->viewport()->installEventFilter(this);
        shownValue_ = bar_->value();
        place();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A plain text view moves its scroll bar with the bar's signals blocked when the keys
        // scroll it; the view repaints then, and the new position shows there.
        if (event->type() == QEvent::Paint && bar_->value() != shownValue_)
            QMetaObject::invokeMethod(this, &ScrollIndicatorOverlay::flash, Qt::QueuedConnection);
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move ||
            event->type() == QEvent::LayoutRequest)
            place();
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        const int range = bar_->maximum() - bar_->minimum();
        if (range <= 0 || opacity_ <= 0)
            return;
        const bool vertical = orientation_ == Qt::Vertical;
        const qreal track = vertical ? height() : width();
        const qreal page = std::max(1, bar_->pageStep());
        const qreal length =
            std::clamp(track * page / (range + page), qreal(style::kScrollIndicatorMinLength), track);
        const qreal offset = (track - length) * (bar_->value() - bar_->minimum()) / range;
        const qreal side = style::kScrollIndicatorWidth;
        const QRectF thumb = vertical ? QRectF(0, offset, side, length) : QRectF(offset, 0, length, side);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(opacity_);
        painter.setPen(Qt::NoPen);
        painter.setBrush(style::kScrollIndicator);
        painter.drawRoundedRect(thumb, side / 2, side / 2);
    }

private:
    void place() {
        const QRect view = area_->viewport()->geometry();
        const int side = style::kScrollIndicatorWidth;
        const int inset = style::kScrollIndicatorInset;
        if (orientation_ == Qt::Vertical)
            setGeometry(view.right() + 1 - inset - side, view.top() + inset, side, view.height() - 2 * inset);
        else
            setGeometry(view.left() + inset, view.bottom() + 1 - inset - side, view.width() - 2 * inset,
                        side);
        raise();
    }

    void flash() {
        shownValue_ = bar_->value();
        if (fading_)
            fading_->stop();
        opacity_ = 1;
        show();
        raise();
        update();
        linger_.start();
    }

    void fadeOut() {
        fading_ = animate(
            this, opacity_, 0.0, style::kFadeDuration, style::kEaseOut,
            [this](const QVariant& value) {
                opacity_ = value.toDouble();
                update();
            },
            [this] {
                if (opacity_ <= 0)
                    hide();
            });
        if (!fading_) {
            opacity_ = 0;
            hide();
        }
    }

    QAbstractScrollArea* area_;
    Qt::Orientation orientation_;
    QScrollBar* bar_;
    QTimer linger_;
    QPointer<VisibleAnimation> fading_;
    int shownValue_ = 0;
    double opacity_ = 0;
};

}  // namespace

void useScrollIndicator(QAbstractScrollArea* area) {
    area->setFrameShape(QFrame::NoFrame);
    // The scroll bars stay as the views' position and range, out of sight and taking no room.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    new ScrollIndicatorOverlay(area, Qt::Vertical);
    new ScrollIndicatorOverlay(area, Qt::Horizontal);
}

}  // namespace orvela::ui
