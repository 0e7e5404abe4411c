/*
 * Draws a keyboard focus ring around widgets that implement FocusRingShape. FocusIndicator is one
 * application-wide object. Its event filter switches between keyboard and pointer mode from
 * navigation keys and presses, and follow() runs on every focus change. In keyboard mode it keeps
 * one FocusRingWidget for the shaped widget with focus, replacing it when the target changes and
 * deleting it otherwise. The ring widget parents itself to a fitting ancestor, watches the widgets
 * in between so it follows their moves, and paints from the target's reported shape. Constructing
 * any FocusRingShape creates the indicator.
 */
#include "app/ui/focus_ring.h"

#include "app/ui/ui_style.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPen>
#include <QScrollArea>

namespace orvela::ui {

namespace {

// The shaped widget that shows the focus of `focus`: itself, or the widget it is the focus
// proxy of (a field whose inner editor takes the focus).
QWidget* shapedTarget(QWidget* focus) {
    // The walk climbs only while each widget is its parent's focus proxy. An inner editor whose
    // shaped field proxies to it resolves to the field; an unshaped child that is not a proxy
    // gives null.
    for (QWidget* widget = focus; widget; widget = widget->parentWidget()) {
        if (dynamic_cast<FocusRingShape*>(widget))
            return widget;
        QWidget* parent = widget->parentWidget();
        if (!parent || parent->focusProxy() != widget)
            return nullptr;
    }
    return nullptr;
}

FocusShape shapeOf(const QWidget* target) {
    // Targets come from shapedTarget, so the cast finds a FocusRingShape.
    return dynamic_cast<const FocusRingShape*>(target)->focusShape();
}

qreal ringReach() {
    return style::kFocusRingGap + style::kFocusRingWidth;
}

}  // namespace

// Paints the ring around its target; moves with it and with every ancestor up to its own parent.
class FocusRingWidget final : public QWidget {
public:
    explicit FocusRingWidget(QWidget* target) : target_(target) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(QString());
        place();
    }

    ~FocusRingWidget() override { unwatch(); }

    [[nodiscard]] QWidget* target() const { return target_; }

    // Puts the ring into the nearest ancestor of the target that has room for all of it, no
    // higher than a scroll area's viewport, so a row scrolled out of sight takes its ring along.
    void place() {
        if (!target_ || !target_->isVisible()) {
            hide();
            return;
        }
        const QRectF shape = shapeOf(target_).rect;
        // One pixel beyond the outer edge of the ring is reserved around the shape.
        const qreal reach = ringReach() + 1;
        const QRect ring = shape.adjusted(-reach, -reach, reach, reach).toAlignedRect();
        QWidget* host = target_->parentWidget();
        // Climbs until the ring fits inside host, host is a window or a scroll area's viewport, or
        // host has no parent. The viewport limit makes the ring scroll and clip along with its
        // row.
        while (host && !host->isWindow() && !qobject_cast<QScrollArea*>(host->parentWidget()) &&
               !host->rect().contains(QRect(target_->mapTo(host, ring.topLeft()), ring.size())) &&
               host->parentWidget())
            host = host->parentWidget();
        if (!host) {
            hide();
            return;
        }
        // Filters are reinstalled only when the host changes. Each widget from the target up to
        // the host, not including the host, is watched, because a move of any of them shifts the
        // target within the host.
        if (parentWidget() != host) {
            unwatch();
            setParent(host);
            for (QWidget* w = target_; w && w != host; w = w->parentWidget()) {
                w->installEventFilter(this);
                watched_.append(w);
            }
        }
        setGeometry(QRect(target_->mapTo(host, ring.topLeft()), ring.size()));
        // The shape is in target coordinates, and the widget starts at ring.topLeft in them, so
        // painting translates back by that corner.
        offset_ = -QPointF(ring.topLeft());
        // Raised so sibling widgets in the host do not paint over the ring.
        raise();
        show();
        update();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::ParentChange:
                place();
                break;
            default:
                break;
        }
        // Never consumes an event, so the watched widgets still handle their own.
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        if (!target_)
            return;
        const FocusShape shape = shapeOf(target_);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(offset_);
        painter.setBrush(Qt::NoBrush);
        // Each stroke is centred `middle` out from the shape, and its radius grows by the same
        // amount, keeping the corners concentric with the target's.
        const auto ring = [&](qreal outset, qreal width, const QColor& colour) {
            const qreal middle = outset + width / 2;
            painter.setPen(QPen(colour, width));
            painter.drawRoundedRect(shape.rect.adjusted(-middle, -middle, middle, middle),
                                    shape.radius + middle, shape.radius + middle);
        };
        // A thin edge stroke is drawn just inside the gap, then the main ring starting at the gap.
        ring(style::kFocusRingGap - style::kFocusRingEdge, style::kFocusRingEdge,
             style::kFocusRingEdgeColour);
        ring(style::kFocusRingGap, style::kFocusRingWidth, style::kFocusRing);
    }

private:
    void unwatch() {
        // QPointer entries let widgets that are already destroyed be skipped.
        for (const QPointer<QWidget>& w : watched_) {
            if (w)
                w->removeEventFilter(this);
        }
        watched_.clear();
    }

    QPointer<QWidget> target_;
    QList<QPointer<QWidget>> watched_;
    QPointF offset_;
};

FocusRingShape::FocusRingShape() {
    FocusIndicator::instance();
}

FocusIndicator* FocusIndicator::instance() {
    // A QPointer, so a deleted indicator is recreated on the next call; it is parented to the
    // application.
    static QPointer<FocusIndicator> indicator;
    if (!indicator)
        indicator = new FocusIndicator;
    return indicator;
}

FocusIndicator::FocusIndicator() : QObject(QCoreApplication::instance()) {
    // Filtering the whole application lets it see input aimed at any widget.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &FocusIndicator::follow);
}

bool FocusIndicator::showsFocus(const QWidget* widget) {
    return widget && widget->hasFocus() && instance()->keyboard_;
}

QWidget* FocusIndicator::ring() const {
    return ring_ && ring_->isVisible() ? ring_.data() : nullptr;
}

bool FocusIndicator::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        // Only Tab, Backtab and the arrow keys enter keyboard mode; typing text leaves the mode as
        // it was.
        case QEvent::KeyPress:
            switch (static_cast<QKeyEvent*>(event)->key()) {
                case Qt::Key_Tab:
                case Qt::Key_Backtab:
                case Qt::Key_Left:
                case Qt::Key_Right:
                case Qt::Key_Up:
                case Qt::Key_Down:
                    setKeyboardInUse(true);
                    break;
                default:
                    break;
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            setKeyboardInUse(false);
            break;
        default:
            break;
    }
    return false;
}

void FocusIndicator::setKeyboardInUse(bool inUse) {
    // An unchanged mode returns early, so the signal fires only on real transitions.
    if (keyboard_ == inUse)
        return;
    keyboard_ = inUse;
    follow();
    // Repaints the focused widget so code that checks showsFocus draws the new state.
    if (QWidget* focus = QApplication::focusWidget())
        focus->update();
    Q_EMIT keyboardInUseChanged(inUse);
}

void FocusIndicator::follow() {
    QWidget* target = keyboard_ ? shapedTarget(QApplication::focusWidget()) : nullptr;
    // Pointer mode, or a focus widget with no shaped target, removes the ring. Deleting a null
    // pointer does nothing.
    if (!target) {
        delete ring_.data();
        return;
    }
    // A different target gets a fresh ring; the same target is only re-placed.
    if (ring_ && ring_->target() != target)
        delete ring_.data();
    if (!ring_)
        ring_ = new FocusRingWidget(target);
    else
        ring_->place();
}

}  // namespace orvela::ui
