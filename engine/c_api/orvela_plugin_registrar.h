/* What a native plug-in receives in its registration function: the messenger to set its channel
 * handlers on, the engine's view, and a hook to release itself when the engine shuts down.
 *
 *   ORVELA_PLUGIN_EXPORT void ExamplePluginRegisterWithRegistrar(OrvelaPluginRegistrarRef registrar);
 *
 * Thread contract: UI thread only. */
#ifndef ORVELA_ENGINE_C_API_PLUGIN_REGISTRAR_H_
#define ORVELA_ENGINE_C_API_PLUGIN_REGISTRAR_H_

#include "engine/c_api/orvela_export.h"
#include "engine/c_api/orvela_messenger.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*OrvelaRegistrarDestroyed)(void* user_data);

ORVELA_ENGINE_EXPORT OrvelaMessengerRef OrvelaPluginRegistrarGetMessenger(OrvelaPluginRegistrarRef registrar);
/* The engine's view (for parenting dialogs), or NULL before a view controller exists. */
ORVELA_ENGINE_EXPORT OrvelaViewRef OrvelaPluginRegistrarGetView(OrvelaPluginRegistrarRef registrar);
/* `callback(user_data)` runs once when the engine shuts down, before the messenger stops; the
 * plug-in releases its channels there. A later call replaces the earlier hook. */
ORVELA_ENGINE_EXPORT void OrvelaPluginRegistrarSetDestructionHandler(OrvelaPluginRegistrarRef registrar,
                                                                     OrvelaRegistrarDestroyed callback,
                                                                     void* user_data);

#ifdef __cplusplus
}
#endif

#endif
