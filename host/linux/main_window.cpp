/*
 * Hosts the engine's view in a Qt top-level window. open places the window with windowPlacement,
 * whose floor is minimumWindowSize, then onCreated builds the view controller at the physical
 * size, registers plug-ins, embeds the view and shows the window only from the engine's
 * first-frame callback. controller_ is the shared state: onClosing drops it on reopen, close and
 * destruction, and event and view act on it only while it exists.
 */
#include "host/linux/main_window.h"

#include "host/common/plugin_registrant.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvela::host {

// Subtracting half a pixel before dividing gives the smallest logical size that still rounds up to
// `physical`; e.g. 1280 at ratio 1.5: ceil(1279.5 / 1.5) = 853, and 853 × 1.5 = 1279.5 rounds to
// 1280.
QSize minimumLogicalSize(QSize physical, qreal devicePixelRatio) {
    const auto smallest = [devicePixelRatio](int pixels) {
        return static_cast<int>(std::ceil((pixels - 0.5) / devicePixelRatio));
    };
    return {smallest(physical.width()), smallest(physical.height())};
}

QSize minimumWindowSize(QRect available) {
    // E.g. a free area of 1024 × 500 gives 720 × 500: the floor never exceeds the free area.
    return kMinimumSize.boundedTo(available.size());
}

QRect windowPlacement(QPoint origin, QSize size, QRect available) {
    // Because the floor is bounded to the free area, fitted never exceeds it, so each clamp below
    // has its upper bound at or above its lower one; e.g. free area 1920 × 1040 at (0,0), 1280
    // wide asked at x = 1000: x is clamped to 1920 − 1280 = 640.
    const QSize fitted = size.boundedTo(available.size()).expandedTo(minimumWindowSize(available));
    const int x = std::clamp(origin.x(), available.left(), available.right() + 1 - fitted.width());
    const int y = std::clamp(origin.y(), available.top(), available.bottom() + 1 - fitted.height());
    return {QPoint(x, y), fitted};
}

MainWindow::MainWindow(client::EngineProject project) : project_(std::move(project)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

MainWindow::~MainWindow() {
    onClosing();
}

bool MainWindow::open(const QString& title, QPoint origin, QSize size) {
    // Drops any controller from an earlier open before a new one is built.
    onClosing();
    // screenAt gives null when `origin` lies on no screen; the primary screen is then used, and
    // without one the window cannot open.
    QScreen* screen = QGuiApplication::screenAt(origin);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    setWindowTitle(title);
    const QRect available = screen->availableGeometry();
    const QRect placed = windowPlacement(origin, size, available);
    setMinimumSize(minimumWindowSize(available));
    move(placed.topLeft());
    resize(placed.size());
    return onCreated();
}

bool MainWindow::onCreated() {
    const qreal ratio = devicePixelRatioF();
    // The engine renders in physical pixels: e.g. 1280 logical pixels at ratio 1.25 give 1600.
    controller_ =
        std::make_unique<client::ViewController>(static_cast<int>(std::lround(width() * ratio)),
                                                 static_cast<int>(std::lround(height() * ratio)), project_);
    if (!controller_->engine() || !controller_->nativeWindow()) {
        controller_.reset();
        return false;
    }
    registerPlugins(controller_->engine());

    QWidget* content = view();
    layout()->addWidget(content);
    content->setFocus();

    controller_->engine()->setNextFrameCallback([this] { show(); });
    controller_->forceRedraw();
    return true;
}

void MainWindow::onClosing() {
    // Shuts the engine and the plug-ins down; the view goes with it.
    controller_.reset();
}

QWidget* MainWindow::view() const {
    return controller_ ? static_cast<QWidget*>(controller_->nativeWindow()) : nullptr;
}

bool MainWindow::event(QEvent* event) {
    if (controller_ && controller_->handleTopLevelEvent(event))
        return true;
    switch (event->type()) {
        case QEvent::ApplicationFontChange:
            if (controller_)
                controller_->engine()->reloadSystemFonts();
            break;
        case QEvent::WindowActivate:
            // Back from another window (a dialog, another program): Qt gives the focus back to
            // the control that had it; only a window without one focuses the view.
            if (QWidget* content = view(); content && !content->isAncestorOf(focusWidget()))
                content->setFocus();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    onClosing();
    if (quitOnClose_)
        QCoreApplication::quit();
}

}  // namespace orvela::host
