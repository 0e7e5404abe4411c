// The C interface of the engine, its view controller and view.
#include "engine/c_api/orvela_engine.h"

#include "engine/engine.h"
#include "engine/engine_view.h"
#include "engine/engine_view_controller.h"

#include <QCoreApplication>

#include <cstdio>

using orvela::engine::Engine;
using orvela::engine::EngineProperties;
using orvela::engine::EngineView;
using orvela::engine::EngineViewController;

namespace {

// Handles are the C++ objects' own addresses cast to the opaque C types and back; nothing is
// looked up or checked.
Engine* engineOf(OrvelaEngineRef engine) {
    return reinterpret_cast<Engine*>(engine);
}
OrvelaEngineRef refOf(Engine* engine) {
    return reinterpret_cast<OrvelaEngineRef>(engine);
}
EngineViewController* controllerOf(OrvelaViewControllerRef controller) {
    return reinterpret_cast<EngineViewController*>(controller);
}

// The last member a caller's struct must reach for us to read it.
constexpr size_t kPropertiesMinimumSize =
    offsetof(OrvelaEngineProperties, entry_point_argv) + sizeof(OrvelaEngineProperties::entry_point_argv);

}  // namespace

extern "C" {

// A caller built against a shorter struct passes a smaller struct_size. A struct that does not
// reach the end of entry_point_argv is refused, so every field up to that one can be read. fromC
// receives the executable's folder to resolve relative paths.
OrvelaEngineRef OrvelaEngineCreate(const OrvelaEngineProperties* properties) {
    if (!properties || properties->struct_size < kPropertiesMinimumSize) {
        std::fprintf(stderr, "OrvelaEngineCreate: the engine properties are missing or incomplete.\n");
        return nullptr;
    }
    auto engine =
        Engine::create(EngineProperties::fromC(*properties, QCoreApplication::applicationDirPath()));
    // release hands ownership to the C caller. OrvelaEngineDestroy or a view controller takes it
    // back.
    return refOf(engine.release());
}

bool OrvelaEngineDestroy(OrvelaEngineRef engine) {
    // Deleting a null handle does nothing, and the result is true either way.
    delete engineOf(engine);
    return true;
}

bool OrvelaEngineRun(OrvelaEngineRef engine, const char* entry_point) {
    if (!engine)
        return false;
    // A null entry point becomes an empty QString, which run takes as the project's own entry
    // point.
    return engineOf(engine)->run(entry_point ? QString::fromUtf8(entry_point) : QString());
}

void OrvelaEngineReloadSystemFonts(OrvelaEngineRef engine) {
    if (engine)
        engineOf(engine)->reloadSystemFonts();
}

OrvelaPluginRegistrarRef OrvelaEngineGetPluginRegistrar(OrvelaEngineRef engine, const char* plugin_name) {
    if (!engine || !plugin_name)
        return nullptr;
    return engineOf(engine)->registrar(plugin_name);
}

OrvelaMessengerRef OrvelaEngineGetMessenger(OrvelaEngineRef engine) {
    return engine ? engineOf(engine)->nativeMessenger() : nullptr;
}

void OrvelaEngineSetNextFrameCallback(OrvelaEngineRef engine, OrvelaVoidCallback callback, void* user_data) {
    if (!engine)
        return;
    // A null callback clears any pending callback instead of wrapping one.
    if (!callback) {
        engineOf(engine)->setNextFrameCallback({});
        return;
    }
    // The C function pointer and its user data are captured by value into a closure that forwards
    // user_data.
    engineOf(engine)->setNextFrameCallback([callback, user_data] { callback(user_data); });
}

OrvelaViewControllerRef OrvelaViewControllerCreate(int width, int height, OrvelaEngineRef engine) {
    // The controller owns the engine from this call on, so the host must not destroy the engine
    // handle itself afterwards, even when null comes back.
    auto controller = EngineViewController::create(width, height, std::unique_ptr<Engine>(engineOf(engine)));
    return reinterpret_cast<OrvelaViewControllerRef>(controller.release());
}

void OrvelaViewControllerDestroy(OrvelaViewControllerRef controller) {
    delete controllerOf(controller);
}

OrvelaEngineRef OrvelaViewControllerGetEngine(OrvelaViewControllerRef controller) {
    return controller ? refOf(controllerOf(controller)->engine()) : nullptr;
}

OrvelaViewRef OrvelaViewControllerGetView(OrvelaViewControllerRef controller) {
    return controller ? reinterpret_cast<OrvelaViewRef>(controllerOf(controller)->view()) : nullptr;
}

void OrvelaViewControllerForceRedraw(OrvelaViewControllerRef controller) {
    if (controller)
        controllerOf(controller)->forceRedraw();
}

bool OrvelaViewControllerHandleTopLevelEvent(OrvelaViewControllerRef controller, void* event,
                                             intptr_t* result) {
    if (!controller || !event)
        return false;
    // The opaque event pointer is taken as a QEvent*. The controller decides whether it is
    // consumed and fills *result.
    return controllerOf(controller)->handleTopLevelEvent(static_cast<QEvent*>(event), result);
}

void* OrvelaViewGetNativeWindow(OrvelaViewRef view) {
    // The view handle is cast to EngineView, upcast to QWidget, and that address is returned as
    // the native window.
    return static_cast<QWidget*>(reinterpret_cast<EngineView*>(view));
}

}  // extern "C"
