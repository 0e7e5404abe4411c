/*
 * Serves an image-picking method over a native method channel: the plugin asks an ImageChooser for
 * a path, parented to the view's top-level window, and answers with the file's path, name and
 * bytes, or an error code. chooseImageWithDialog is the dialog-backed chooser and
 * registerFilePicker hands a new plugin to the registrar.
 */
#include "plugins/file_picker/file_picker.h"

#include "channels/file_picker_protocol.h"
#include "engine/client/native_method_channel.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWidget>

#include <memory>

namespace orvela::file_picker {
namespace {

namespace wire = file_picker_protocol;

// 20 × 1024 × 1024 = 20,971,520 bytes.
constexpr qint64 kMaxImageBytes = 20 * 1024 * 1024;

class FilePickerPlugin final : public client::Plugin {
public:
    FilePickerPlugin(client::PluginRegistrar* registrar, ImageChooser chooser)
        : registrar_(registrar),
          chooser_(std::move(chooser)),
          channel_(registrar->messenger(), wire::kChannel) {
        channel_.setMethodCallHandler(
            [this](const codec::MethodCall& call, std::unique_ptr<client::MethodResult> result) {
                // Any other method name is answered with notImplemented.
                if (call.method != wire::kPickImage)
                    return result->notImplemented();
                pickImage(std::move(result));
            });
    }
    // Clears the handler so the channel cannot call into a destroyed plugin through the captured
    // `this`.
    ~FilePickerPlugin() override { channel_.setMethodCallHandler(nullptr); }

private:
    void pickImage(std::unique_ptr<client::MethodResult> result) {
        auto* view = static_cast<QWidget*>(registrar_->nativeView());
        const QString path = chooser_(view ? view->window() : nullptr);
        // An empty path means no file was chosen; the call succeeds with no value.
        if (path.isEmpty())
            return result->success();
        QFile file(path);
        // Checked before opening, so that a large file is refused without being read.
        if (file.size() > kMaxImageBytes)
            return result->error("FILE_TOO_LARGE", "the picture is larger than 20 MB");
        if (!file.open(QIODevice::ReadOnly))
            return result->error("READ_FAILED", file.errorString().toStdString());
        // One byte past the limit is enough to detect a file that grew beyond it.
        const QByteArray bytes = file.read(kMaxImageBytes + 1);
        if (file.error() != QFileDevice::NoError)
            return result->error("READ_FAILED", file.errorString().toStdString());
        // The file may have grown since it was measured.
        if (bytes.size() > kMaxImageBytes)
            return result->error("FILE_TOO_LARGE", "the picture is larger than 20 MB");
        result->success(codec::EncodableMap{
            {wire::kPath, path.toStdString()},
            {wire::kName, QFileInfo(path).fileName().toStdString()},
            {wire::kBytes, std::vector<std::uint8_t>(bytes.begin(), bytes.end())},
        });
    }

    client::PluginRegistrar* registrar_;
    ImageChooser chooser_;
    client::NativeMethodChannel channel_;
};

}  // namespace

QString chooseImageWithDialog(QWidget* parent) {
    // Starts in the user's pictures folder and lists only common image extensions.
    return QFileDialog::getOpenFileName(parent, QStringLiteral("选择图片"),
                                        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                        QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.webp *.bmp)"));
}

void registerFilePicker(client::PluginRegistrar* registrar, ImageChooser chooser) {
    registrar->addPlugin(std::make_unique<FilePickerPlugin>(registrar, std::move(chooser)));
}

}  // namespace orvela::file_picker
