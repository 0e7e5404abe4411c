/*
 * Turns Qt mouse, tablet and touch events into BoardController pointer calls, giving each source
 * its own integer pointer id, and keeps the controller told of the widget's size and pixel ratio.
 * Every input path ends in forward, which fills a BoardPointerEvent with the delta from
 * lastPositions_ and keeps that map in step, so a pointer has an entry from its down to its up.
 * The application-wide event filter and tabletEvent stamp the pen times that isPalm reads when a
 * touch lands. A lost pen release or a cancelled touch sequence is closed with an up at the
 * pointer's last known position.
 */
#include "app/board/board_view.h"

#include "app/board/board_painter.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QShortcut>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QWheelEvent>

namespace orvela::board {

// An empty clock falls back to the steady clock, so isPalm always has a time source.
BoardView::BoardView(BoardController& controller, QWidget* parent, Clock clock)
    : QWidget(parent),
      controller_(controller),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Hover moves too: a pen seen hovering while it counts as down has lost its release.
    setAttribute(Qt::WA_TabletTracking, true);
    connect(&controller_, &BoardController::changed, this, qOverload<>(&QWidget::update));
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);

    // Creates a window-wide shortcut bound to a controller member, so undo and redo fire wherever
    // focus is in the view's window, not only when the view has focus.
    const auto shortcut = [this](QKeySequence keys, void (BoardController::*action)()) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, [this, action] { (controller_.*action)(); });
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), &BoardController::undo);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &BoardController::redo);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), &BoardController::redo);
    setAccessibleName(QStringLiteral("白板"));
    setAccessibleDescription(QStringLiteral("Ctrl+Z 撤销，Ctrl+Shift+Z 或 Ctrl+Y 重做"));
}

void BoardView::wheelEvent(QWheelEvent* event) {
    // Scrolling under a pen or finger that is drawing would draw a jump across the board.
    if (controller_.hasActivePointer()) {
        event->accept();
        return;
    }
    const double height = controller_.viewportSize() ? controller_.viewportSize()->height() : 0;
    // When travel is 1200, one wheel notch (angleDelta 120, so 60 units) changes the scroll
    // position by 0.05.
    const double travel = (BoardController::kStripScreens - 1) * height;  // units from top to bottom
    // Written as a negated test so a NaN travel is rejected too; with no viewport, or a strip only
    // one screen tall, the event goes back to the parent.
    if (!(travel > 0)) {
        event->ignore();
        return;
    }
    // A touchpad reports pixels; a wheel reports eighths of a degree, 120 a notch, 60 units.
    const double units =
        !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 2.0;
    // Subtracted: a positive y delta lowers the position.
    controller_.setScrollPosition(controller_.scrollPosition() - units / travel);
    event->accept();
}

bool BoardView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance()) {
        if (event->type() == QEvent::TabletEnterProximity) {
            penInRange();
        } else if (event->type() == QEvent::TabletLeaveProximity) {
            // The stroke is closed before the pen is marked out of range, so the palm grace period
            // starts from the leaving.
            const auto* tablet = static_cast<QTabletEvent*>(event);
            // The event was addressed to the application, so its global position is mapped into
            // this widget.
            releaseLostPen(mapFromGlobal(tablet->globalPosition()), tablet->pointingDevice());
            penOutOfRange();
        }
    }
    // Returns the base result, so the proximity event still reaches its other receivers.
    return QWidget::eventFilter(watched, event);
}

void BoardView::penInRange() {
    penInRange_ = true;
    penSeenAt_ = clock_();
}

void BoardView::penSeen() {
    // Some platforms never report proximity: a pen event counts until the grace after it.
    penSeenAt_ = clock_();
}

void BoardView::penOutOfRange() {
    penInRange_ = false;
    penSeenAt_ = clock_();
}

// Before any pen has been seen no touch is a palm. If the pen left at time t, a touch at t+300 ms
// is rejected and one at t+600 ms draws.
bool BoardView::isPalm() const {
    if (!penSeenAt_)
        return false;
    return penInRange_ || clock_() - *penSeenAt_ < kPalmGrace;
}

void BoardView::releaseTouches(const QPointingDevice* device) {
    // The keys are copied first because forwarding an up removes that pointer from lastPositions_.
    const QList<int> pointers = lastPositions_.keys();
    for (const int pointer : pointers) {
        // Only ids at or above kFirstTouchPointer are touches; the mouse and pen gestures are left
        // open.
        if (pointer >= kFirstTouchPointer)
            forward(Phase::up, pointer, lastPositions_.value(pointer), 1.0, device);
    }
}

void BoardView::releaseLostPen(QPointF position, const QPointingDevice* device) {
    // Does nothing unless the pen is down, so hovering and repeated leave events send no stray
    // ups.
    if (!lastPositions_.contains(kPenPointer))
        return;
    // The stored position wins; the given position is used only if there is none.
    forward(Phase::up, kPenPointer, lastPositions_.value(kPenPointer, position), 0.0, device);
}

void BoardView::syncPixelRatio() {
    const double ratio = devicePixelRatioF();
    // Reports only a real change. The initial 0 makes sure the first ratio is always sent.
    if (ratio == pixelRatio_)
        return;
    pixelRatio_ = ratio;
    controller_.setPixelRatio(ratio);
}

bool BoardView::event(QEvent* event) {
    switch (event->type()) {
        // Touch is consumed here and returns before QWidget::event sees it.
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            handleTouch(static_cast<QTouchEvent*>(event));
            return true;
        // Both events can bring a new ratio; the break still lets the base class handle them.
        case QEvent::ScreenChangeInternal:
        case QEvent::Show:
            syncPixelRatio();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

void BoardView::paintEvent(QPaintEvent*) {
    // A window moved to another screen may repaint before any other notice of the new ratio.
    syncPixelRatio();
    QPainter painter(this);
    controller_.painter().paint(painter, QSizeF(size()));
}

void BoardView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The controller learns the new size before the repaint is requested.
    controller_.setViewportSize(QSizeF(size()));
    update();
}

void BoardView::forward(Phase phase, int pointer, QPointF position, double pressure,
                        const QPointingDevice* device) {
    // A device without pressure gets pressure 1 in the range 1 to 1, so the mouse always draws at
    // full pressure.
    const bool sensesPressure = device && device->capabilities().testFlag(QInputDevice::Capability::Pressure);
    BoardPointerEvent e{.pointer = pointer,
                        .position = position,
                        .delta = position - lastPositions_.value(pointer, position),
                        .pressure = sensesPressure ? pressure : 1.0,
                        .pressureMin = sensesPressure ? 0.0 : 1.0,
                        .pressureMax = 1.0};
    switch (phase) {
        case Phase::down:
            // Down and move record the position before the controller call; up drops it first.
            lastPositions_.insert(pointer, position);
            controller_.onPointerDown(e);
            break;
        case Phase::move:
            lastPositions_.insert(pointer, position);
            controller_.onPointerMove(e);
            break;
        case Phase::up:
            lastPositions_.remove(pointer);
            controller_.onPointerUp(e);
            break;
    }
}

// Mouse events that Qt made up from touch or pen input were already handled as such.
static bool fromMouse(const QMouseEvent* event) {
    return event->source() == Qt::MouseEventNotSynthesized;
}

void BoardView::mousePressEvent(QMouseEvent* event) {
    if (!fromMouse(event) || event->button() != Qt::LeftButton)
        return;
    forward(Phase::down, kMousePointer, event->position(), 1.0, event->pointingDevice());
}

void BoardView::mouseMoveEvent(QMouseEvent* event) {
    // buttons() is used because button() names no button during a move.
    if (!fromMouse(event) || !(event->buttons() & Qt::LeftButton))
        return;
    forward(Phase::move, kMousePointer, event->position(), 1.0, event->pointingDevice());
}

void BoardView::mouseReleaseEvent(QMouseEvent* event) {
    if (!fromMouse(event) || event->button() != Qt::LeftButton)
        return;
    forward(Phase::up, kMousePointer, event->position(), 1.0, event->pointingDevice());
}

void BoardView::tabletEvent(QTabletEvent* event) {
    event->accept();  // no synthesised mouse events for the pen
    // Every tablet event, hover moves included, restarts the grace period.
    penSeen();
    switch (event->type()) {
        case QEvent::TabletPress:
            forward(Phase::down, kPenPointer, event->position(), event->pressure(), event->pointingDevice());
            break;
        case QEvent::TabletMove:
            if (event->buttons() == Qt::NoButton) {
                // Hovering; a pen that hovers while still down lost its release on the way.
                releaseLostPen(event->position(), event->pointingDevice());
                return;
            }
            forward(Phase::move, kPenPointer, event->position(), event->pressure(), event->pointingDevice());
            break;
        case QEvent::TabletRelease:
            forward(Phase::up, kPenPointer, event->position(), event->pressure(), event->pointingDevice());
            break;
        default:
            break;
    }
}

void BoardView::handleTouch(QTouchEvent* event) {
    if (event->type() == QEvent::TouchCancel) {
        // A cancel may carry no points at all: every touch still down ends here, like a lift.
        releaseTouches(event->pointingDevice());
        event->accept();
        return;
    }
    for (const QEventPoint& point : event->points()) {
        // Touch point id 0 becomes pointer 1000, above the mouse (1) and the pen (2).
        const int pointer = kFirstTouchPointer + point.id();
        const double pressure = point.pressure();
        // A release is forwarded only if its press was. A palm-rejected touch has no entry, so its
        // moves and lift are dropped.
        if (point.state() == QEventPoint::Released) {
            if (lastPositions_.contains(pointer))
                forward(Phase::up, pointer, point.position(), pressure, event->pointingDevice());
        } else if (point.state() == QEventPoint::Pressed) {
            // Palm rejection is decided only at the press.
            if (!isPalm())
                forward(Phase::down, pointer, point.position(), pressure, event->pointingDevice());
        } else if (point.state() == QEventPoint::Updated && lastPositions_.contains(pointer)) {
            forward(Phase::move, pointer, point.position(), pressure, event->pointingDevice());
        }
    }
    event->accept();
}

}  // namespace orvela::board
