/* voxlane_plugin: registered by the host under the name "VoxlanePluginCApi". */
#ifndef VOXLANE_PLUGIN_C_API_H_
#define VOXLANE_PLUGIN_C_API_H_

#include "engine/c_api/orvela_plugin_registrar.h"

#ifdef __cplusplus
extern "C" {
#endif

ORVELA_PLUGIN_EXPORT void VoxlanePluginCApiRegisterWithRegistrar(OrvelaPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

#endif
