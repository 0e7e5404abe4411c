#pragma once
// The whiteboard widget: forwards mouse, pen and touch input to the BoardController, reports
// its size and the screen's pixel ratio, and paints the board with BoardPainter. It repaints on
// every controller notification, which covers content changes (the version) and scrolling
// (which notifies without changing the version); Qt folds repeated requests into one frame.
//
//   BoardView view(controller);
//   layout->addWidget(&view);
//
// Ctrl+Z undoes the last board change; Ctrl+Shift+Z and Ctrl+Y redo it (anywhere in the window).
//
// Thread contract: UI thread. The controller must outlive the view.

#include "app/board/board_controller.h"

#include <QHash>
#include <QPointF>
#include <QWidget>

class QPointingDevice;
class QTouchEvent;

namespace orvela::board {

class BoardView final : public QWidget {
    Q_OBJECT
public:
    explicit BoardView(BoardController& controller, QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override { return {1024, 640}; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    // The wheel and the touchpad move the board's scroll position.
    void wheelEvent(QWheelEvent* event) override;
    // Watches the application for a pen leaving proximity, which no widget receives.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Phase { down, move, up };
    // Pointer ids: one for the mouse, one for the pen, touch points above them.
    static constexpr int kMousePointer = 1;
    static constexpr int kPenPointer = 2;
    static constexpr int kFirstTouchPointer = 1000;

    void forward(Phase phase, int pointer, QPointF position, double pressure, const QPointingDevice* device);
    void handleTouch(QTouchEvent* event);
    void syncPixelRatio();
    // Ends the pen's gesture when its release was lost (out of range, hovering again).
    void releaseLostPen(QPointF position, const QPointingDevice* device);

    BoardController& controller_;
    QHash<int, QPointF> lastPositions_;
    double pixelRatio_ = 0;
};

}  // namespace orvela::board
