/* url_launcher_plugin: registered by the host under the name "UrlLauncherPlugin". */
#ifndef URL_LAUNCHER_PLUGIN_C_API_H_
#define URL_LAUNCHER_PLUGIN_C_API_H_

#include "engine/c_api/orvela_plugin_registrar.h"

#ifdef __cplusplus
extern "C" {
#endif

ORVELA_PLUGIN_EXPORT void UrlLauncherPluginRegisterWithRegistrar(OrvelaPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

#endif
