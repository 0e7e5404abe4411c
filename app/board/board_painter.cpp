#include "app/board/board_painter.h"

namespace orvela::board {

BoardFrame BoardPainter::record(QSizeF size, FrameUse use) const {
    BoardFrame frame(use, background_, size, offset_);
    const Rect visible{-offset_.x, -offset_.y, -offset_.x + size.width(), -offset_.y + size.height()};
    for (auto& layer : layers_) {
        if (layer->bounds().overlaps(visible)) layer->paint(frame, visible);
    }
    if (!layers_.empty()) {
        if (const ElementRuntime* live = layers_.back()->lastRuntime(); live && live->isOpen()) frame.addLive(*live);
    }
    return frame;
}

void BoardPainter::paint(QPainter& painter, QSizeF size) const { record(size, FrameUse::now).play(painter); }

}  // namespace orvela::board
