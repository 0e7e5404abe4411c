/*
 * Keeps one PluginRegistrar wrapper per C registrar in a process-wide map. The wrapper is made on
 * first request and deleted by the engine's destruction callback, which also destroys its
 * plug-ins.
 */
#include "engine/client/plugin_registrar.h"

#include "engine/c_api/orvela_engine.h"

#include <map>

namespace orvela::client {

namespace {
std::map<OrvelaPluginRegistrarRef, PluginRegistrar*>& wrappers() {
    static std::map<OrvelaPluginRegistrarRef, PluginRegistrar*> map;
    return map;
}
}  // namespace

PluginRegistrar* PluginRegistrar::forRegistrar(OrvelaPluginRegistrarRef registrar) {
    if (!registrar)
        return nullptr;
    // operator[] inserts a null entry for an unknown registrar, which is filled in below, so later
    // calls return the same wrapper.
    auto& wrapper = wrappers()[registrar];
    if (!wrapper) {
        wrapper = new PluginRegistrar(registrar);
        OrvelaPluginRegistrarSetDestructionHandler(registrar, &PluginRegistrar::destroy, wrapper);
    }
    return wrapper;
}

PluginRegistrar::PluginRegistrar(OrvelaPluginRegistrarRef registrar)
    : registrar_(registrar), messenger_(OrvelaPluginRegistrarGetMessenger(registrar)) {}

PluginRegistrar::~PluginRegistrar() {
    while (!plugins_.empty()) plugins_.pop_back();
}

void PluginRegistrar::destroy(void* registrar) {
    auto* wrapper = static_cast<PluginRegistrar*>(registrar);
    wrappers().erase(wrapper->registrar_);
    delete wrapper;
}

void* PluginRegistrar::nativeView() const {
    OrvelaViewRef view = OrvelaPluginRegistrarGetView(registrar_);
    return view ? OrvelaViewGetNativeWindow(view) : nullptr;
}

void PluginRegistrar::addPlugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
}

}  // namespace orvela::client
