// The file picker's registration: the picker (file_picker.h) with the real file dialog.
#include "plugins/file_picker/file_picker_plugin_c_api.h"

#include "plugins/file_picker/file_picker.h"

void FilePickerPluginRegisterWithRegistrar(OrvelaPluginRegistrarRef registrar) {
    if (auto* wrapper = orvela::client::PluginRegistrar::forRegistrar(registrar)) {
        orvela::file_picker::registerFilePicker(wrapper, orvela::file_picker::chooseImageWithDialog);
    }
}
