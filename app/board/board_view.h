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
// Palm rejection: once a pen has been seen, a touch that lands while the pen is in range, or
// within kPalmGrace of it leaving, does not draw (a hand resting on the screen), not even after
// the pen has gone. The mouse, and touch without a pen, are not affected. A cancelled touch
// sequence ends every touch pointer as if it was lifted.
//
// Thread contract: UI thread. The controller must outlive the view.

#include "app/board/board_controller.h"

#include <QHash>
#include <QPointF>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QPointingDevice;
class QTouchEvent;

namespace orvela::board {

class BoardView final : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kPalmGrace{500};

    // The clock times palm rejection (tests move it); none means the steady clock.
    explicit BoardView(BoardController& controller, QWidget* parent = nullptr, Clock clock = {});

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
    // Lifts every touch pointer still down (a cancelled sequence).
    void releaseTouches(const QPointingDevice* device);
    void penInRange();
    void penSeen();
    void penOutOfRange();
    // A touch landing now is a resting hand.
    [[nodiscard]] bool isPalm() const;

    BoardController& controller_;
    Clock clock_;
    QHash<int, QPointF> lastPositions_;
    double pixelRatio_ = 0;
    // Between the pen's proximity events; its last event or leaving otherwise (none: never seen).
    bool penInRange_ = false;
    std::optional<std::chrono::steady_clock::time_point> penSeenAt_;
};

}  // namespace orvela::board
