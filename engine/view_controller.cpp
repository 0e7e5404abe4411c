/*
 * Gives a ViewController ownership of an engine once the engine's view is sized from physical
 * pixels and the engine is running; the view and redraws are reached through that engine.
 */
#include "engine/view_controller.h"

#include "engine/engine.h"
#include "engine/engine_view.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace orvela::engine {

std::unique_ptr<ViewController> ViewController::create(int width, int height,
                                                       std::unique_ptr<Engine> engine) {
    if (!engine || width <= 0 || height <= 0)
        return nullptr;
    EngineView* view = engine->view();
    const QScreen* screen = view->screen() ? view->screen() : QGuiApplication::primaryScreen();
    // Sizing divides by the device pixel ratio: 800 x 600 physical pixels at ratio 1.5 become 533
    // x 400 logical after rounding, and with no screen the ratio is 1.
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    view->resize(static_cast<int>(std::lround(width / ratio)), static_cast<int>(std::lround(height / ratio)));
    if (!engine->isRunning() && !engine->run())
        return nullptr;
    return std::unique_ptr<ViewController>(new ViewController(std::move(engine)));
}

ViewController::ViewController(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

ViewController::~ViewController() = default;

EngineView* ViewController::view() const {
    return engine_->view();
}

void ViewController::forceRedraw() {
    engine_->scheduleFrame();
}

// Returns false, leaving result untouched, so the caller treats each event as not consumed.
bool ViewController::handleTopLevelEvent(QEvent* /*event*/, std::intptr_t* /*result*/) {
    return false;
}

}  // namespace orvela::engine
