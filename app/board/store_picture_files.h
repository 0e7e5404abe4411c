#pragma once
// The board store's picture folder as the controller's picture files.
//
//   StorePictureFiles pictures(store);
//   BoardController board(pictures);
//
// Thread contract: UI thread; the store must outlive it.

#include "app/board/board_picture_files.h"
#include "app/board/board_store.h"

namespace orvela::board {

class StorePictureFiles final : public BoardPictureFiles {
public:
    explicit StorePictureFiles(BoardStore& store) : store_(store) {}
    [[nodiscard]] QString imagePath(const QString& fileName) const override {
        return store_.imagePath(fileName);
    }
    [[nodiscard]] QCoro::Task<Result<QImage>> loadImage(QString fileName) override {
        return store_.loadImage(std::move(fileName));
    }

private:
    BoardStore& store_;
};

}  // namespace orvela::board
