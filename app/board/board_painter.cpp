/*
 * Records a frame of the board's visible part: finished content comes from the composite for
 * frames played at once, or else from each layer whose bounds overlap. Any open element is then
 * drawn live on top, and paint plays such a frame straight away.
 */
#include "app/board/board_painter.h"

#include <QPaintDevice>
#include <QPainter>

namespace orvela::board {

BoardFrame BoardPainter::record(QSizeF size, FrameUse use, double pixelRatio) const {
    BoardFrame frame(use, background_, size, offset_);
    // Board units seen through the view: offset (0, -500) with size 800×600 gives x from 0 to 800
    // and y from 500 to 1100.
    const Rect visible{-offset_.x, -offset_.y, -offset_.x + size.width(), -offset_.y + size.height()};
    if (composite_ && use == FrameUse::now) {
        composite_->paint(frame, layers_, background_, visible, pixelRatio);
    } else {
        for (auto& layer : layers_) {
            if (layer->bounds().overlaps(visible))
                layer->paint(frame, visible);
        }
    }
    if (!layers_.empty()) {
        if (const ElementRuntime* live = layers_.back()->lastRuntime(); live && live->isOpen())
            frame.addLive(*live);
    }
    return frame;
}

void BoardPainter::paint(QPainter& painter, QSizeF size) const {
    const QPaintDevice* device = painter.device();
    record(size, FrameUse::now, device ? device->devicePixelRatioF() : 1.0).play(painter);
}

}  // namespace orvela::board
