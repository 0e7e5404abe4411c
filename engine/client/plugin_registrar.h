#pragma once
// What a plug-in's registration function works with: the messenger for its channels and a
// place to keep the plug-in object until the engine shuts down.
//
//   extern "C" ORVELA_PLUGIN_EXPORT void ExamplePluginRegisterWithRegistrar(OrvelaPluginRegistrarRef ref) {
//       auto* registrar = client::PluginRegistrar::forRegistrar(ref);
//       registrar->addPlugin(std::make_unique<ExamplePlugin>(registrar));
//   }
//
// Plug-ins are destroyed, latest first, when the engine shuts down and before its messenger
// stops, so their destructors may still remove channel handlers.
// Thread contract: UI thread only.

#include "engine/c_api/orvela_plugin_registrar.h"
#include "engine/client/binary_messenger.h"

#include <memory>
#include <vector>

namespace orvela::client {

class Plugin {
public:
    virtual ~Plugin() = default;
};

class PluginRegistrar {
public:
    // The wrapper of `registrar`: made on first use, deleted with its plug-ins at engine shutdown.
    [[nodiscard]] static PluginRegistrar* forRegistrar(OrvelaPluginRegistrarRef registrar);

    PluginRegistrar(const PluginRegistrar&) = delete;
    PluginRegistrar& operator=(const PluginRegistrar&) = delete;

    [[nodiscard]] BinaryMessenger* messenger() { return &messenger_; }
    // The engine view's native window (QWidget* on Linux), for parenting dialogs; may be null.
    [[nodiscard]] void* nativeView() const;
    [[nodiscard]] OrvelaPluginRegistrarRef ref() const { return registrar_; }

    void addPlugin(std::unique_ptr<Plugin> plugin);

private:
    explicit PluginRegistrar(OrvelaPluginRegistrarRef registrar);
    ~PluginRegistrar();
    static void destroy(void* registrar);

    OrvelaPluginRegistrarRef registrar_;
    BinaryMessenger messenger_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace orvela::client
