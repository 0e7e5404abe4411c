/*
 * Wraps the C engine and view-controller handles. ViewController creates the engine from the
 * project's properties, then the controller, and wraps the controller's engine in an Engine. That
 * Engine's messenger and next-frame callback are torn down before the controller is destroyed.
 */
#include "engine/client/view_controller.h"

#include <cstdio>
#include <utility>

namespace orvela::client {

Engine::Engine(OrvelaEngineRef engine) : engine_(engine), messenger_(OrvelaEngineGetMessenger(engine)) {}

Engine::~Engine() {
    // Clears the C callback, because it was registered with this object's address as user data.
    OrvelaEngineSetNextFrameCallback(engine_, nullptr, nullptr);
}

OrvelaPluginRegistrarRef Engine::registrarForPlugin(const std::string& pluginName) {
    return OrvelaEngineGetPluginRegistrar(engine_, pluginName.c_str());
}

void Engine::reloadSystemFonts() {
    OrvelaEngineReloadSystemFonts(engine_);
}

void Engine::setNextFrameCallback(std::function<void()> callback) {
    nextFrame_ = std::move(callback);
    OrvelaEngineSetNextFrameCallback(engine_, nextFrame_ ? &Engine::onNextFrame : nullptr, this);
}

void Engine::onNextFrame(void* engine) {
    auto* self = static_cast<Engine*>(engine);
    // exchange empties nextFrame_ before the call, so each callback runs once and may set a new
    // one without it being wiped.
    if (auto callback = std::exchange(self->nextFrame_, nullptr))
        callback();
}

ViewController::ViewController(int width, int height, const EngineProject& project) {
    const OrvelaEngineProperties properties = project.properties();
    OrvelaEngineRef engine = OrvelaEngineCreate(&properties);
    // Either creation failing leaves controller_ null, so the single check below covers both cases
    // and engine_ stays null.
    if (engine)
        controller_ = OrvelaViewControllerCreate(width, height, engine);
    if (!controller_) {
        std::fprintf(stderr, "Failed to create view controller.\n");
        return;
    }
    engine_ = std::make_unique<Engine>(OrvelaViewControllerGetEngine(controller_));
}

ViewController::~ViewController() {
    // The engine's messenger wrapper lets go of its handlers before the engine goes.
    engine_.reset();
    if (controller_)
        OrvelaViewControllerDestroy(controller_);
}

void* ViewController::nativeWindow() const {
    if (!controller_)
        return nullptr;
    OrvelaViewRef view = OrvelaViewControllerGetView(controller_);
    return view ? OrvelaViewGetNativeWindow(view) : nullptr;
}

void ViewController::forceRedraw() {
    if (controller_)
        OrvelaViewControllerForceRedraw(controller_);
}

std::optional<std::intptr_t> ViewController::handleTopLevelEvent(void* event) {
    std::intptr_t result = 0;
    // result is returned only when the C call reports that the engine consumed the event.
    if (controller_ && OrvelaViewControllerHandleTopLevelEvent(controller_, event, &result))
        return result;
    return std::nullopt;
}

}  // namespace orvela::client
