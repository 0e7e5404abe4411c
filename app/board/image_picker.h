#pragma once
// The platform's image picker, as the board asks it for a picture to insert: one chosen file,
// or none when the user cancels.
//
// Thread contract: UI thread.

#include "app/shell/result.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace orvela::board {

struct PickedImage {
    QString path;
    QByteArray bytes;
};

class ImagePicker {
public:
    virtual ~ImagePicker() = default;
    [[nodiscard]] virtual QCoro::Task<Result<std::optional<PickedImage>>> pickImage() = 0;
};

}  // namespace orvela::board
