/*
 * Hands an engine to a controller only after sizing its view from physical pixels and making sure
 * it runs; the controller then owns the engine until the controller is destroyed.
 */
#include "engine/engine_view_controller.h"

#include "engine/engine.h"
#include "engine/engine_view.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace orvela::engine {

std::unique_ptr<EngineViewController> EngineViewController::create(int width, int height,
                                                                   std::unique_ptr<Engine> engine) {
    if (!engine || width <= 0 || height <= 0)
        return nullptr;
    EngineView* view = engine->view();
    const QScreen* screen = view->screen() ? view->screen() : QGuiApplication::primaryScreen();
    // Physical pixels become logical ones by dividing by the ratio: 1920 x 1080 at ratio 2 gives
    // 960 x 540, and with no screen the ratio is 1.
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    view->resize(static_cast<int>(std::lround(width / ratio)), static_cast<int>(std::lround(height / ratio)));
    // When run fails, the engine is destroyed as this returns.
    if (!engine->isRunning() && !engine->run())
        return nullptr;
    return std::unique_ptr<EngineViewController>(new EngineViewController(std::move(engine)));
}

EngineViewController::EngineViewController(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

EngineViewController::~EngineViewController() = default;

EngineView* EngineViewController::view() const {
    return engine_->view();
}

void EngineViewController::forceRedraw() {
    engine_->scheduleFrame();
}

bool EngineViewController::handleTopLevelEvent(QEvent* /*event*/, std::intptr_t* /*result*/) {
    return false;
}

}  // namespace orvela::engine
