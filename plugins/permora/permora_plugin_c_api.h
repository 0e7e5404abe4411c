/* permora_plugin: registered by the host under the name "PermoraPluginCApi". */
#ifndef PERMORA_PLUGIN_C_API_H_
#define PERMORA_PLUGIN_C_API_H_

#include "engine/c_api/orvela_plugin_registrar.h"

#ifdef __cplusplus
extern "C" {
#endif

ORVELA_PLUGIN_EXPORT void PermoraPluginCApiRegisterWithRegistrar(OrvelaPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

#endif
