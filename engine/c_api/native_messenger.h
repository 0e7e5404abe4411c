#pragma once
// The objects behind the C interface's messenger and registrar handles (engine-internal).

#include "engine/c_api/orvela_plugin_registrar.h"

#include <atomic>
#include <mutex>

namespace orvela::engine {
class ChannelHub;
class Engine;
}  // namespace orvela::engine

struct OrvelaMessenger {
    std::atomic<int> references{1};
    std::recursive_mutex mutex;
    // Null once the engine has shut down; read and written under `mutex`.
    orvela::engine::ChannelHub* hub = nullptr;
};

struct OrvelaPluginRegistrar {
    orvela::engine::Engine* engine = nullptr;
    OrvelaRegistrarDestroyed onDestroyed = nullptr;
    void* userData = nullptr;
};

namespace orvela::engine {

// A messenger for `hub` holding one reference, the engine's.
[[nodiscard]] OrvelaMessengerRef createNativeMessenger(ChannelHub* hub);
// Engine shutdown: the messenger stops carrying messages and the engine's reference goes.
void detachNativeMessenger(OrvelaMessengerRef messenger);

}  // namespace orvela::engine
