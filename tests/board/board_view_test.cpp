// The board widget in an offscreen window, driven with synthetic mouse, pen and touch events.
#include "app/board/board_view.h"
#include "app/board/board_style.h"
#include "tests/board/board_test_fixtures.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <chrono>

namespace orvela::board {
namespace {

// Counts paint events reaching the view without consuming them, so tests can wait for a repaint.
struct PaintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

struct ViewFixture : ::testing::Test {
    // paints is declared before view, so the filter outlives the view it is installed on.
    PaintCounter paints;
    fixtures::FolderPictureFiles files;
    BoardController board{files};
    // The view reads the time only through the lambda below, so tests move this clock forward to
    // control how long ago a pen left.
    std::chrono::steady_clock::time_point now{};
    // Without a parent, the view is its own top-level window.
    BoardView view{board, nullptr, [this] {
                       return now;
                   }};

    void SetUp() override {
        view.installEventFilter(&paints);
        view.resize(800, 600);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        board.setEnabled(true);
    }
    // button is the button whose state changes, while buttons is the set held after the event. The
    // event is sent straight to the view with matching local and global positions.
    void mouse(QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, p, view.mapToGlobal(p), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&view, &e);
    }
    // Positive notches scroll up and negative ones scroll down, at 120 angle units each, with no
    // pixel delta.
    void wheel(int notches) {
        const QPointF p(400, 300);
        QWheelEvent e(p, view.mapToGlobal(p), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &e);
    }
    // The first move repeats the press position. The expected elements show that it adds no second
    // point.
    void stroke(std::initializer_list<QPointF> points) {
        mouse(QEvent::MouseButtonPress, *points.begin(), Qt::LeftButton, Qt::LeftButton);
        for (const QPointF& p : points) mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, *(points.end() - 1), Qt::LeftButton, Qt::NoButton);
    }
};

TEST_F(ViewFixture, MouseDrawingProducesTheElementsAndTheirInk) {
    // The board's viewport follows the view's 800×600 size.
    EXPECT_EQ(board.viewportSize(), QSizeF(800, 600));

    // The board's tool has not been set yet, and this stroke becomes the freehand StrokeElement in
    // expected.
    stroke({{100, 100}, {140, 120}, {180, 150}, {220, 190}});
    board.setTool(BoardTool::solidLine);
    stroke({{100, 400}, {500, 400}});
    // Hovering and the right button draw nothing.
    mouse(QEvent::MouseMove, {300, 300}, Qt::NoButton, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, {300, 300}, Qt::RightButton, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, {300, 300}, Qt::RightButton, Qt::NoButton);

    // Mouse points record pressure 1.0 with simulated pressure, while a line keeps only its start
    // and end.
    const QList<SketchElement> expected{
        StrokeElement{.closed = true,
                      .simulatePressure = true,
                      .points = {{100, 100, 1.0}, {140, 120, 1.0}, {180, 150, 1.0}, {220, 190, 1.0}}},
        LineElement{.closed = true, .start = {100, 400}, .end = {500, 400}},
    };
    EXPECT_EQ(board.collectElements(), expected);

    const QImage shown = view.grab().toImage();
    // (300,400) lies on the drawn line, so it is dark, while (300,300) is untouched and shows the
    // paper colour.
    EXPECT_LT(qGray(shown.pixel(300, 400)), 60);
    EXPECT_EQ(QColor(shown.pixel(300, 300)), style::kPaper);
}

TEST_F(ViewFixture, ScrollingRepaintsTheNewWindow) {
    board.setTool(BoardTool::solidLine);
    stroke({{100, 300}, {500, 300}});
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return paints.count > 0; }));
    const int before = paints.count;
    // Travel is 7 view heights, 4200 pixels, so this scrolls the window 200 pixels down. The line
    // drawn at strip y=300 then shows at view y=100.
    board.setScrollPosition(200.0 / (7 * 600));  // notifies, the version stays
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return paints.count > before; }));
    EXPECT_LT(qGray(view.grab().toImage().pixel(300, 100)), 60);
    // Input lands in strip coordinates under the scrolled window.
    stroke({{100, 500}, {500, 500}});
    // View y=500 plus the 200-pixel scroll gives strip y=700.
    EXPECT_EQ(board.collectElements().last().as<LineElement>()->start, (Point{100, 700}));
}

// ---- pen and touch ----

enum class Input { pen, touch };

struct PointerCase {
    const char* name;
    Input input;
    bool deviceSensesPressure;
    bool pressureEnabled;
    bool simulatePressure;            // of the stroke produced
    QList<double> recordedPressures;  // of its three points
};

// What each device reports at the stroke's three points (touch points always report 1).
const QList<double> kPenPressures{0.3, 0.5, 0.8};
// The three stroke points, in view coordinates.
const QList<QPoint> kStroke{{100, 100}, {140, 120}, {180, 150}};

class PointerInput : public ViewFixture, public ::testing::WithParamInterface<PointerCase> {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        // The pressure setting is applied after the base setup and before anything is drawn.
        board.setPressureEnabled(GetParam().pressureEnabled);
    }

    static QPointingDevice::Capabilities capabilities(bool sensesPressure) {
        // Every test device reports position, and reports pressure only when it is asked to.
        QPointingDevice::Capabilities caps = QInputDevice::Capability::Position;
        if (sensesPressure)
            caps |= QInputDevice::Capability::Pressure;
        return caps;
    }

    void pen(QEvent::Type type, const QPointingDevice& device, QPointF p, double pressure,
             Qt::MouseButton button, Qt::MouseButtons buttons) {
        QTabletEvent e(type, &device, p, view.mapToGlobal(p), pressure, 0, 0, 0, 0, 0, Qt::NoModifier, button,
                       buttons);
        QApplication::sendEvent(&view, &e);
    }

    // The hover move at (600,500), with no buttons and zero pressure, must add no point before the
    // press.
    void drawWithPen(bool sensesPressure) {
        const QPointingDevice device(QStringLiteral("test pen"), 7001, QInputDevice::DeviceType::Stylus,
                                     QPointingDevice::PointerType::Pen, capabilities(sensesPressure), 1, 2);
        pen(QEvent::TabletMove, device, {600, 500}, 0, Qt::NoButton, Qt::NoButton);  // hovering
        pen(QEvent::TabletPress, device, kStroke[0], kPenPressures[0], Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i < kStroke.size(); ++i) {
            pen(QEvent::TabletMove, device, kStroke[i], kPenPressures[i], Qt::NoButton, Qt::LeftButton);
        }
        pen(QEvent::TabletRelease, device, kStroke.last(), 0, Qt::LeftButton, Qt::NoButton);
    }

    void drawWithTouch(bool sensesPressure) {
        QPointingDevice* screen =
            QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen, capabilities(sensesPressure));
        QTest::touchEvent(&view, screen).press(0, kStroke[0], &view);
        for (int i = 1; i < kStroke.size(); ++i) QTest::touchEvent(&view, screen).move(0, kStroke[i], &view);
        QTest::touchEvent(&view, screen).release(0, kStroke.last(), &view);
    }
};

TEST_P(PointerInput, StrokeTakesPressureOnlyFromDevicesThatSenseIt) {
    const PointerCase c = GetParam();
    if (c.input == Input::pen) {
        drawWithPen(c.deviceSensesPressure);
    } else {
        drawWithTouch(c.deviceSensesPressure);
    }
    QList<InkPoint> points;
    for (int i = 0; i < kStroke.size(); ++i) {
        // The expected points are the stroke positions, each paired with the pressure the case
        // expects to be recorded.
        points.append(InkPoint{double(kStroke[i].x()), double(kStroke[i].y()), c.recordedPressures[i]});
    }
    const QList<SketchElement> expected{
        StrokeElement{.closed = true, .simulatePressure = c.simulatePressure, .points = points}};
    EXPECT_EQ(board.collectElements(), expected);
}

// simulatePressure is false only in the two cases where the device senses pressure and the setting
// is on.
INSTANTIATE_TEST_SUITE_P(
    Devices, PointerInput,
    ::testing::Values(
        PointerCase{"pressurePenWithPressureOn", Input::pen, true, true, false, kPenPressures},
        // The first point follows the setting; later points keep what the pen reports.
        PointerCase{"pressurePenWithPressureOff", Input::pen, true, false, true, {1.0, 0.5, 0.8}},
        PointerCase{"penWithoutPressure", Input::pen, false, true, true, {1.0, 1.0, 1.0}},
        PointerCase{"touchWithoutPressure", Input::touch, false, true, true, {1.0, 1.0, 1.0}},
        PointerCase{"pressureTouchWithPressureOn", Input::touch, true, true, false, {1.0, 1.0, 1.0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewFixture, OnlyTheFirstPointerDownDraws) {
    // The sequence runs like this: finger 0 draws; finger 1 and the pen, pressing meanwhile, are
    // ignored; finger 1 stays ignored after finger 0 lifts; only the final pen stroke draws. Hence
    // two strokes, of three and two points.
    QPointingDevice* screen = QTest::createTouchDevice();
    const QPointingDevice pen(QStringLiteral("test pen"), 7002, QInputDevice::DeviceType::Stylus,
                              QPointingDevice::PointerType::Pen, QInputDevice::Capability::Position, 1, 2);
    auto sendPen = [&](QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QTabletEvent e(type, &pen, p, view.mapToGlobal(p), 1, 0, 0, 0, 0, 0, Qt::NoModifier, button, buttons);
        QApplication::sendEvent(&view, &e);
    };

    QTest::touchEvent(&view, screen).press(0, {100, 100}, &view);
    // A second finger and the pen go down while the first finger draws: both are ignored.
    QTest::touchEvent(&view, screen).stationary(0).press(1, {400, 400}, &view);
    sendPen(QEvent::TabletPress, {600, 300}, Qt::LeftButton, Qt::LeftButton);
    QTest::touchEvent(&view, screen).move(0, {150, 120}, &view).move(1, {450, 420}, &view);
    sendPen(QEvent::TabletMove, {650, 320}, Qt::NoButton, Qt::LeftButton);
    sendPen(QEvent::TabletRelease, {650, 320}, Qt::LeftButton, Qt::NoButton);
    // stationary(1) keeps finger 1 reported as down while finger 0 finishes.
    QTest::touchEvent(&view, screen).move(0, {200, 150}, &view).stationary(1);
    QTest::touchEvent(&view, screen).release(0, {200, 150}, &view).stationary(1);
    // The second finger, still down after the first lifts, does not take over.
    QTest::touchEvent(&view, screen).move(1, {500, 470}, &view);
    QTest::touchEvent(&view, screen).release(1, {500, 470}, &view);
    // Once every pointer is up, the next one draws.
    sendPen(QEvent::TabletPress, {600, 100}, Qt::LeftButton, Qt::LeftButton);
    sendPen(QEvent::TabletMove, {650, 120}, Qt::NoButton, Qt::LeftButton);
    sendPen(QEvent::TabletRelease, {650, 120}, Qt::LeftButton, Qt::NoButton);

    const QList<SketchElement> expected{
        StrokeElement{.closed = true,
                      .simulatePressure = true,
                      .points = {{100, 100, 1.0}, {150, 120, 1.0}, {200, 150, 1.0}}},
        StrokeElement{.closed = true, .simulatePressure = true, .points = {{600, 100, 1.0}, {650, 120, 1.0}}},
    };
    EXPECT_EQ(board.collectElements(), expected);
}

// A pen whose release never arrives (taken out of the tablet's range while down) must not keep
// the board from every further pointer.
TEST_F(ViewFixture, APenThatLosesItsReleaseDoesNotBlockInput) {
    const QPointingDevice pen(QStringLiteral("test pen"), 7003, QInputDevice::DeviceType::Stylus,
                              QPointingDevice::PointerType::Pen, QInputDevice::Capability::Position, 1, 2);
    auto tablet = [&](QObject* to, QEvent::Type type, QPointF p, Qt::MouseButton button,
                      Qt::MouseButtons buttons) {
        QTabletEvent e(type, &pen, p, view.mapToGlobal(p), 1, 0, 0, 0, 0, 0, Qt::NoModifier, button, buttons);
        QApplication::sendEvent(to, &e);
    };
    QObject* app = QCoreApplication::instance();
    // A lost release is covered in two ways: a leave-proximity event sent to the application
    // object, or a hover move with no buttons at the view. After either, the mouse stroke must
    // draw.
    for (const bool leavesProximity : {true, false}) {
        // The board is cleared so each pass counts elements from empty.
        board.clear();
        tablet(&view, QEvent::TabletPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
        tablet(&view, QEvent::TabletMove, {200, 120}, Qt::NoButton, Qt::LeftButton);
        if (leavesProximity) {
            tablet(app, QEvent::TabletLeaveProximity, {200, 120}, Qt::NoButton, Qt::NoButton);
        } else {
            tablet(&view, QEvent::TabletMove, {300, 300}, Qt::NoButton, Qt::NoButton);  // hovering again
        }
        stroke({{100, 400}, {300, 420}});
        const QList<SketchElement> elements = board.collectElements();
        // The pen's two points are kept as one stroke, and the mouse stroke follows it, starting
        // at y=400.
        ASSERT_EQ(elements.size(), 2) << leavesProximity;
        EXPECT_EQ(elements[0].as<StrokeElement>()->points.size(), 2) << leavesProximity;
        EXPECT_EQ(elements[1].as<StrokeElement>()->points.first().y, 400) << leavesProximity;
    }
}

// Qt cancels a touch sequence (the compositor took it) with an event that carries no points.
TEST_F(ViewFixture, ATouchCancelWithoutPointsEndsTheTouchLikeALift) {
    QPointingDevice* screen = QTest::createTouchDevice();
    QTest::touchEvent(&view, screen).press(0, {100, 100}, &view);
    QTest::touchEvent(&view, screen).move(0, {200, 150}, &view);
    // The cancel event is built without any touch points.
    QTouchEvent cancel(QEvent::TouchCancel, screen);
    QApplication::sendEvent(&view, &cancel);

    ASSERT_EQ(board.collectElements().size(), 1) << "the stroke in progress is kept";
    EXPECT_EQ(board.collectElements().first().as<StrokeElement>()->points.size(), 2);
    // The pointer is released even though the cancel named no point.
    EXPECT_FALSE(board.hasActivePointer());
    stroke({{100, 400}, {300, 420}});
    EXPECT_EQ(board.collectElements().size(), 2) << "the board takes the next pointer";
}

TEST_F(ViewFixture, TheWheelDoesNotScrollWhileAPointerIsDown) {
    // The wheel is sent while the left button is held. If the board scrolled, the next move would
    // land at a different strip y.
    mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    wheel(-3);
    EXPECT_EQ(board.scrollPosition(), 0);
    mouse(QEvent::MouseMove, {200, 100}, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {200, 100}, Qt::LeftButton, Qt::NoButton);
    const StrokeElement* drawn = board.collectElements().first().as<StrokeElement>();
    // The last point stays at y=100, so the ignored wheel left strip coordinates unchanged.
    EXPECT_EQ(drawn->points.last().y, 100) << "no jump in the ink";
    // After the release, the same wheel input scrolls down.
    wheel(-3);
    EXPECT_GT(board.scrollPosition(), 0);
}

// ---- palm rejection ----

enum class PenState { neverSeen, inRange, leftJustNow, leftLongAgo };

struct PalmCase {
    const char* name;
    PenState pen;
    // sinceLeaving is how far the injected clock is moved forward after the pen leaves.
    std::chrono::milliseconds sinceLeaving;
    bool touchDraws;
};

struct PenFixture : ViewFixture {
    // A pen with position only, shared by every palm test.
    const QPointingDevice pen{QStringLiteral("test pen"),
                              7004,
                              QInputDevice::DeviceType::Stylus,
                              QPointingDevice::PointerType::Pen,
                              QInputDevice::Capability::Position,
                              1,
                              2};
    void proximity(QEvent::Type type) {
        // Proximity events carry no position and are sent to the application object, not to the
        // view.
        QTabletEvent e(type, &pen, {}, {}, 0, 0, 0, 0, 0, 0, Qt::NoModifier, Qt::NoButton, Qt::NoButton);
        QApplication::sendEvent(QCoreApplication::instance(), &e);
    }
    // Press, one move, release: a two-point pen stroke.
    void penStroke(QPointF a, QPointF b) {
        auto send = [&](QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QTabletEvent e(type, &pen, p, view.mapToGlobal(p), 1, 0, 0, 0, 0, 0, Qt::NoModifier, button,
                           buttons);
            QApplication::sendEvent(&view, &e);
        };
        send(QEvent::TabletPress, a, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::TabletMove, b, Qt::NoButton, Qt::LeftButton);
        send(QEvent::TabletRelease, b, Qt::LeftButton, Qt::NoButton);
    }
    void touchStroke(QPointF a, QPointF b) {
        // Each call uses a touch device of its own, with touch point id 0.
        QPointingDevice* screen = QTest::createTouchDevice();
        QTest::touchEvent(&view, screen).press(0, a.toPoint(), &view);
        QTest::touchEvent(&view, screen).move(0, b.toPoint(), &view);
        QTest::touchEvent(&view, screen).release(0, b.toPoint(), &view);
    }
};

class PalmRejection : public PenFixture, public ::testing::WithParamInterface<PalmCase> {};

TEST_P(PalmRejection, TouchDrawsOnlyAwayFromAPenInUse) {
    const PalmCase c = GetParam();
    // Whenever the pen is seen, it first draws a stroke, so before is 0 or 1.
    if (c.pen != PenState::neverSeen) {
        proximity(QEvent::TabletEnterProximity);
        penStroke({500, 100}, {600, 120});
    }
    if (c.pen == PenState::leftJustNow || c.pen == PenState::leftLongAgo) {
        proximity(QEvent::TabletLeaveProximity);
        // Only the injected clock moves; no real time passes.
        now += c.sinceLeaving;
    }
    const qsizetype before = board.collectElements().size();
    touchStroke({100, 300}, {300, 320});
    // A touch draws only with no pen ever seen, or once the pen has been gone for at least the
    // grace period.
    EXPECT_EQ(board.collectElements().size(), before + (c.touchDraws ? 1 : 0));
    // The mouse is never taken for a palm.
    stroke({{100, 500}, {300, 520}});
    EXPECT_EQ(board.collectElements().size(), before + (c.touchDraws ? 2 : 1));
}

INSTANTIATE_TEST_SUITE_P(Pens, PalmRejection,
                         ::testing::Values(PalmCase{"noPenEver", PenState::neverSeen, {}, true},
                                           PalmCase{"penInRange", PenState::inRange, {}, false},
                                           PalmCase{"penLeftWithinTheGrace", PenState::leftJustNow,
                                                    std::chrono::milliseconds(499), false},
                                           PalmCase{"penLeftLongerAgo", PenState::leftLongAgo,
                                                    std::chrono::milliseconds(500), true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A hand that lands beside the pen stays ignored while it rests, even after the pen has gone.
TEST_F(PenFixture, ARestingHandNeverDrawsUntilItLifts) {
    // The pen is in range when the finger lands, so the touch is treated as a palm from its press
    // onward.
    proximity(QEvent::TabletEnterProximity);
    QPointingDevice* screen = QTest::createTouchDevice();
    QTest::touchEvent(&view, screen).press(0, {100, 300}, &view);
    QTest::touchEvent(&view, screen).move(0, {200, 320}, &view);
    proximity(QEvent::TabletLeaveProximity);
    // Two seconds is far past the grace period, yet the resting touch stays ignored because it
    // began beside the pen.
    now += std::chrono::seconds(2);
    QTest::touchEvent(&view, screen).move(0, {300, 340}, &view);
    QTest::touchEvent(&view, screen).release(0, {300, 340}, &view);
    EXPECT_TRUE(board.collectElements().isEmpty());
    // Lifting the ignored touch still frees the board for the next pointer.
    EXPECT_FALSE(board.hasActivePointer());

    touchStroke({100, 500}, {300, 520});
    EXPECT_EQ(board.collectElements().size(), 1) << "a later touch, away from the pen, draws";
}

}  // namespace
}  // namespace orvela::board
