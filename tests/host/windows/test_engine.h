#pragma once
// What the test engine offers beyond the engine's C interface, for the test plug-ins.

#include "engine/c_api/orvela_plugin_registrar.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Records that `function` registered a plug-in with `registrar`, naming the registrar. */
ORVELA_ENGINE_EXPORT void OrvelaTestRecordRegistration(OrvelaPluginRegistrarRef registrar,
                                                       const char* function);

#ifdef __cplusplus
}
#endif
