#pragma once
// What one frame of the board draws, as a short list of operations over implicitly shared
// pixels: tile images, recorded pictures of guides, decoded pictures, and the element being
// drawn. BoardPainter builds it on the UI thread (cost: the visible tiles and pictures, never
// the number of strokes); play() runs it on the UI thread for the view, or on a worker for an
// export. A QPicture would copy every image into its byte stream, which is why tiles and
// pictures travel as QImage here.
//
// Thread contract: built on the UI thread; a frame built with FrameUse::elsewhere shares no
// mutable state with the board and may be played on any one thread.

#include "app/board/board_geometry.h"

#include <QColor>
#include <QImage>
#include <QPicture>
#include <QRect>
#include <QSizeF>

#include <functional>
#include <variant>
#include <vector>

class QPainter;

namespace orvela::board {

class ElementRuntime;

enum class FrameUse {
    now,        // played at once, on the UI thread, while the board stays as it is
    elsewhere,  // played later, maybe on another thread: nothing is borrowed from the board
};

class BoardFrame {
public:
    BoardFrame(FrameUse use, QColor background, QSizeF canvasSize, Point offset)
        : use_(use), background_(background), canvasSize_(canvasSize), offset_(offset) {}

    [[nodiscard]] FrameUse use() const { return use_; }
    [[nodiscard]] QColor background() const { return background_; }

    // Content pixels of a tile shown over `target` (board units), nearest-neighbour.
    void addTile(const QImage& image, const QRect& source, const Rect& target);
    void addPicture(const QPicture& picture);
    // A decoded picture stretched into `target` (a finished one: no frame, no handles).
    void addImage(const QImage& image, const QRectF& target);
    // The one element drawn from its geometry.
    void addLive(const ElementRuntime& runtime);

    // The ops cover the whole canvas with opaque pixels, so the paper need not be laid first.
    void setPaperCovered() { paperCovered_ = true; }

    [[nodiscard]] std::size_t size() const { return ops_.size(); }

    // Paper everywhere the painter may draw, then the canvas clipped and offset, then the ops.
    void play(QPainter& painter) const;

private:
    struct TileOp {
        QImage image;
        QRect source;
        QRectF target;
    };
    struct PictureOp {
        QPicture picture;
    };
    struct ImageOp {
        QImage image;
        QRectF target;
    };
    struct LiveOp {
        const ElementRuntime* runtime;  // FrameUse::now only
    };
    using Op = std::variant<TileOp, PictureOp, ImageOp, LiveOp>;

    static void playTile(QPainter& painter, const TileOp& op);

    FrameUse use_;
    QColor background_;
    QSizeF canvasSize_;
    Point offset_;
    bool paperCovered_ = false;
    std::vector<Op> ops_;
};

}  // namespace orvela::board
