#pragma once
// Where the board's picture files live and how they are decoded: the board store in the app
// (StorePictureFiles), a temporary folder in tests.
//
// Thread contract: UI thread.

#include "app/shell/result.h"

#include <QImage>
#include <QString>

#include <QCoroTask>

namespace orvela::board {

class BoardPictureFiles {
public:
    virtual ~BoardPictureFiles() = default;
    [[nodiscard]] virtual QString imagePath(const QString& fileName) const = 0;
    [[nodiscard]] virtual QCoro::Task<Result<QImage>> loadImage(QString fileName) = 0;
};

}  // namespace orvela::board
