#include "app/board/board_view.h"

#include "app/board/board_painter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTouchEvent>

namespace orvela::board {

BoardView::BoardView(BoardController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_TabletTracking, false);
    connect(&controller_, &BoardController::changed, this, qOverload<>(&QWidget::update));
}

void BoardView::syncPixelRatio() {
    const double ratio = devicePixelRatioF();
    if (ratio == pixelRatio_)
        return;
    pixelRatio_ = ratio;
    controller_.setPixelRatio(ratio);
}

bool BoardView::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            handleTouch(static_cast<QTouchEvent*>(event));
            return true;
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
    BoardPainter(controller_.version(), controller_.layers(), controller_.boardOffset(),
                 controller_.backgroundColor(), &controller_.composite())
        .paint(painter, QSizeF(size()));
}

void BoardView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    controller_.setViewportSize(QSizeF(size()));
    update();
}

void BoardView::forward(Phase phase, int pointer, QPointF position, double pressure,
                        const QPointingDevice* device) {
    const bool sensesPressure = device && device->capabilities().testFlag(QInputDevice::Capability::Pressure);
    BoardPointerEvent e{.pointer = pointer,
                        .position = position,
                        .delta = position - lastPositions_.value(pointer, position),
                        .pressure = sensesPressure ? pressure : 1.0,
                        .pressureMin = sensesPressure ? 0.0 : 1.0,
                        .pressureMax = 1.0};
    switch (phase) {
        case Phase::down:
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
    switch (event->type()) {
        case QEvent::TabletPress:
            forward(Phase::down, kPenPointer, event->position(), event->pressure(), event->pointingDevice());
            break;
        case QEvent::TabletMove:
            if (event->buttons() == Qt::NoButton)
                return;  // hovering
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
    const bool cancelled = event->type() == QEvent::TouchCancel;
    for (const QEventPoint& point : event->points()) {
        const int pointer = kFirstTouchPointer + point.id();
        const double pressure = point.pressure();
        if (cancelled || point.state() == QEventPoint::Released) {
            forward(Phase::up, pointer, point.position(), pressure, event->pointingDevice());
        } else if (point.state() == QEventPoint::Pressed) {
            forward(Phase::down, pointer, point.position(), pressure, event->pointingDevice());
        } else if (point.state() == QEventPoint::Updated) {
            forward(Phase::move, pointer, point.position(), pressure, event->pointingDevice());
        }
    }
    event->accept();
}

}  // namespace orvela::board
