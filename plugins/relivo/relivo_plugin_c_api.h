/* relivo_plugin: registered by the host under the name "RelivoPluginCApi". */
#ifndef RELIVO_PLUGIN_C_API_H_
#define RELIVO_PLUGIN_C_API_H_

#include "engine/c_api/orvela_plugin_registrar.h"

#ifdef __cplusplus
extern "C" {
#endif

ORVELA_PLUGIN_EXPORT void RelivoPluginCApiRegisterWithRegistrar(OrvelaPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

#endif
