// The file-picker plug-in: lets the user choose picture files for the board.
// A skeleton so far: it registers and keeps its place in the engine; its channel handlers come
// with the bridges, and until then the application's calls find no handler.
#include "plugins/file_picker/file_picker_plugin_c_api.h"

#include "engine/client/plugin_registrar.h"

#include <memory>

namespace orvela::file_picker {
namespace {

class FilePickerPlugin final : public client::Plugin {};

}  // namespace
}  // namespace orvela::file_picker

void FilePickerPluginRegisterWithRegistrar(OrvelaPluginRegistrarRef registrar) {
    if (auto* wrapper = orvela::client::PluginRegistrar::forRegistrar(registrar)) {
        wrapper->addPlugin(std::make_unique<orvela::file_picker::FilePickerPlugin>());
    }
}
