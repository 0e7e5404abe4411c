/* file_picker_plugin: registered by the host under the name "FilePickerPlugin". */
#ifndef FILE_PICKER_PLUGIN_C_API_H_
#define FILE_PICKER_PLUGIN_C_API_H_

#include "engine/c_api/orvela_plugin_registrar.h"

#ifdef __cplusplus
extern "C" {
#endif

ORVELA_PLUGIN_EXPORT void FilePickerPluginRegisterWithRegistrar(OrvelaPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

#endif
