#pragma once
// The application's side of the URL launcher ("orvela/url_launcher") and the file picker
// ("orvela/file_picker") plug-ins, used by the legal links of the screens and by the board's
// picture tool.
// Thread contract: UI thread only.

#include "app/shell/result.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace orvela::bridges {

class UrlLauncher {
public:
    explicit UrlLauncher(engine::Messenger messenger);
    // Whether the address was handed to the user's browser or mail program. Only http, https
    // and mailto addresses are opened.
    [[nodiscard]] QCoro::Task<Result<bool>> launch(QUrl url) const;

private:
    engine::MethodChannel channel_;
};

struct PickedFile {
    QString path;
    QString name;
    QByteArray bytes;

    bool operator==(const PickedFile&) const = default;
};

class FilePicker {
public:
    explicit FilePicker(engine::Messenger messenger);
    // The chosen picture, or none when the user cancels.
    [[nodiscard]] QCoro::Task<Result<std::optional<PickedFile>>> pickImage() const;

private:
    engine::MethodChannel channel_;
};

}  // namespace orvela::bridges
