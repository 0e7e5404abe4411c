/*
 * Supplies board test doubles and input helpers. FolderPictureFiles keeps pictures in its own
 * temporary folder: a test writes them with put, and the board reads them back through loadImage.
 * FakePicker answers each pick from fields the test sets beforehand, and it can note whether the
 * board was enabled when the pick began. The free functions build images, PNG bytes, single
 * pointer events and whole down-move-up drags, which are fed straight to a BoardController.
 */
#pragma once
// Small stand-ins for what lies outside the board: a picture folder on disk and the picker.

#include "app/board/board_controller.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <optional>
#include <stdexcept>
#include <string>

namespace orvela::board::fixtures {

// Pictures in a temporary folder, decoded the way the store decodes them.
class FolderPictureFiles final : public BoardPictureFiles {
public:
    // Every picture lives under an images subfolder of the temporary directory, so put and
    // loadImage resolve a name to the same path.
    [[nodiscard]] QString imagePath(const QString& fileName) const override {
        return dir_.path() + QStringLiteral("/images/") + fileName;
    }
    // The read is synchronous even though the method is a coroutine. A missing or undecodable file
    // leaves the image null, which becomes a FormatFailure carrying the reader's error text.
    [[nodiscard]] QCoro::Task<Result<QImage>> loadImage(QString fileName) override {
        QImageReader reader(imagePath(fileName));
        QImage image = reader.read();
        if (image.isNull())
            co_return Result<QImage>::error(makeError<FormatFailure>(reader.errorString()));
        co_return Result<QImage>::ok(std::move(image));
    }
    void put(const QString& fileName, const QImage& image) const {
        // The images subfolder is created on demand, because imagePath points into it and the
        // temporary directory starts empty.
        QDir().mkpath(dir_.path() + QStringLiteral("/images"));
        image.save(imagePath(fileName));
    }

private:
    QTemporaryDir dir_;
};

class FakePicker final : public ImagePicker {
public:
    // An empty next is returned as an ok result that holds no picture.
    std::optional<PickedImage> next;
    // When set, failure is checked before next, so it wins over any prepared picture.
    std::optional<Error> failure;
    bool boardEnabledWhilePicking = true;
    // When board is set, pickImage records board->enabled() at the moment the pick starts.
    const BoardController* board = nullptr;

    [[nodiscard]] QCoro::Task<Result<std::optional<PickedImage>>> pickImage() override {
        if (board)
            boardEnabledWhilePicking = board->enabled();
        if (failure)
            co_return Result<std::optional<PickedImage>>::error(*failure);
        co_return Result<std::optional<PickedImage>>::ok(next);
    }
};

// Encodes the image as PNG into an in-memory byte array, for tests that need encoded bytes rather
// than a QImage.
inline QByteArray pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QImage solidImage(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// The board's layer at `index`, or std::out_of_range: a test fails instead of crashing.
inline const BoardLayer& layerAt(const BoardController& board, std::size_t index) {
    if (index >= board.layers().size())
        throw std::out_of_range("no layer " + std::to_string(index));
    return board.layers()[index];
}

inline BoardPointerEvent at(double x, double y, int pointer = 1) {
    return BoardPointerEvent{.pointer = pointer, .position = QPointF(x, y)};
}

// Down at the first point, moves through the rest, up at the last.
inline void drag(BoardController& board, std::initializer_list<QPointF> points, int pointer = 1) {
    // The first event's delta is zero because last starts at the first point. For example, the
    // points (0,0) and (10,5) give a down with delta (0,0), then a move with delta (10,5).
    QPointF last = *points.begin();
    bool first = true;
    for (const QPointF& p : points) {
        BoardPointerEvent e{.pointer = pointer, .position = p, .delta = p - last};
        if (first) {
            board.onPointerDown(e);
            first = false;
        } else {
            board.onPointerMove(e);
        }
        last = p;
    }
    // The up carries the last position and no delta. With a single point, a down is followed at
    // once by an up at the same place.
    board.onPointerUp(BoardPointerEvent{.pointer = pointer, .position = last});
}

}  // namespace orvela::board::fixtures
