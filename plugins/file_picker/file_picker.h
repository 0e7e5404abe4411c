#pragma once
// The file picker's work behind the channel "orvela/file_picker": "pickImage" asks the user for
// a picture and answers {"path": text, "name": text, "bytes": bytes}, or null when the user
// cancels. A file over 20 MB is refused ("FILE_TOO_LARGE") and one that cannot be read is an
// error ("READ_FAILED"); neither is answered with partial bytes.
//
//   file_picker::registerFilePicker(registrar, file_picker::chooseImageWithDialog);
//
// Thread contract: UI thread only.

#include "engine/client/plugin_registrar.h"

#include <QString>

#include <functional>

class QWidget;

namespace orvela::file_picker {

// Asks the user for a picture over `parent` (may be null); the chosen path, or empty on cancel.
using ImageChooser = std::function<QString(QWidget* parent)>;

// The product's chooser: a modal file dialog that starts in the user's pictures folder.
[[nodiscard]] QString chooseImageWithDialog(QWidget* parent);

// Installs the "orvela/file_picker" handler; the plug-in lives as long as the registrar.
void registerFilePicker(client::PluginRegistrar* registrar, ImageChooser chooser);

}  // namespace orvela::file_picker
