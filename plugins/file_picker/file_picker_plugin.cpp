// The file picker: lets the user choose a picture for the board, behind the channel
// "orvela/file_picker" ("pickImage" → {"path": text, "name": text, "bytes": bytes}, or null
// when the user cancels). Files over 20 MB are refused with an error instead of being read.
#include "plugins/file_picker/file_picker_plugin_c_api.h"

#include "engine/client/method_channel.h"
#include "engine/client/plugin_registrar.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWidget>

#include <memory>

namespace orvela::file_picker {
namespace {

constexpr qint64 kMaxImageBytes = 20 * 1024 * 1024;

class FilePickerPlugin final : public client::Plugin {
public:
    explicit FilePickerPlugin(client::PluginRegistrar* registrar)
        : registrar_(registrar), channel_(registrar->messenger(), "orvela/file_picker") {
        channel_.setMethodCallHandler([this](const codec::MethodCall& call, std::unique_ptr<client::MethodResult> result) {
            if (call.method != "pickImage") return result->notImplemented();
            pickImage(std::move(result));
        });
    }
    ~FilePickerPlugin() override { channel_.setMethodCallHandler(nullptr); }

private:
    void pickImage(std::unique_ptr<client::MethodResult> result) {
        auto* parent = static_cast<QWidget*>(registrar_->nativeView());
        const QString path = QFileDialog::getOpenFileName(
            parent ? parent->window() : nullptr, QStringLiteral("选择图片"),
            QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
            QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.webp *.bmp)"));
        if (path.isEmpty()) return result->success();
        QFile file(path);
        if (file.size() > kMaxImageBytes) return result->error("FILE_TOO_LARGE", "the picture is larger than 20 MB");
        if (!file.open(QIODevice::ReadOnly)) return result->error("READ_FAILED", file.errorString().toStdString());
        const QByteArray bytes = file.readAll();
        result->success(codec::EncodableMap{
            {"path", path.toStdString()},
            {"name", QFileInfo(path).fileName().toStdString()},
            {"bytes", std::vector<std::uint8_t>(bytes.begin(), bytes.end())},
        });
    }

    client::PluginRegistrar* registrar_;
    client::MethodChannel channel_;
};

}  // namespace
}  // namespace orvela::file_picker

void FilePickerPluginRegisterWithRegistrar(OrvelaPluginRegistrarRef registrar) {
    if (auto* wrapper = orvela::client::PluginRegistrar::forRegistrar(registrar)) {
        wrapper->addPlugin(std::make_unique<orvela::file_picker::FilePickerPlugin>(wrapper));
    }
}
