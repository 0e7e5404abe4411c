#include "app/board/board_composite.h"

#include <QPainter>

#include <cmath>
#include <iterator>

namespace orvela::board {
namespace {

Rect squareRect(TileKey key) {
    const double left = key.column * kTileSize, top = key.row * kTileSize;
    return {left, top, left + kTileSize, top + kTileSize};
}

int firstIndex(double from) {
    return tileIndex(std::floor(from / kTileSize));
}
int endIndex(double to) {
    return tileIndex(std::ceil(to / kTileSize));
}

}  // namespace

void BoardComposite::invalidate(const Rect& area) {
    // Anti-aliasing may reach the pixel just outside an element's bounds.
    const Rect reach = area.inflated(1);
    for (int row = firstIndex(reach.top); row < endIndex(reach.bottom); ++row) {
        auto it = squares_.lower_bound(TileKey{firstIndex(reach.left), row});
        const auto end = squares_.lower_bound(TileKey{endIndex(reach.right), row});
        squares_.erase(it, end);
    }
}

std::size_t BoardComposite::bytes() const {
    std::size_t total = 0;
    for (const auto& [key, image] : squares_) total += static_cast<std::size_t>(image.sizeInBytes());
    return total;
}

void BoardComposite::paint(BoardFrame& frame, std::vector<std::unique_ptr<BoardLayer>>& layers,
                           QColor background, const Rect& visible, double pixelRatio) {
    if (background != background_ || pixelRatio != pixelRatio_) {
        squares_.clear();
        background_ = background;
        pixelRatio_ = pixelRatio;
    }
    const int firstRow = firstIndex(visible.top), endRow = endIndex(visible.bottom);
    const int firstColumn = firstIndex(visible.left), endColumn = endIndex(visible.right);

    // Squares that scrolled well out of view are dropped: a full strip at ratio 2 would hold
    // more than 100 MiB of them.
    for (auto it = squares_.begin(); it != squares_.end();) {
        const TileKey k = it->first;
        const bool near =
            k.row >= firstRow - 1 && k.row <= endRow && k.column >= firstColumn - 1 && k.column <= endColumn;
        it = near ? std::next(it) : squares_.erase(it);
    }

    // Opaque squares reach past every edge of the visible rectangle (whole squares, placed at
    // whole device pixels), so the paper under them would never show.
    frame.setPaperCovered();
    for (int row = firstRow; row < endRow; ++row) {
        for (int column = firstColumn; column < endColumn; ++column) {
            const TileKey key{column, row};
            auto it = squares_.find(key);
            if (it == squares_.end())
                it = squares_.emplace(key, compose(key, layers)).first;
            const QImage& image = it->second;
            frame.addTile(image, image.rect(), squareRect(key));
        }
    }
}

QImage BoardComposite::compose(TileKey key, std::vector<std::unique_ptr<BoardLayer>>& layers) const {
    const Rect square = squareRect(key);
    // The same frame the layers give the painter, played into the square's pixels: tiles of the
    // same ratio are copied pixel for pixel, pictures are drawn at the square's scale.
    BoardFrame frame(FrameUse::now, background_, QSizeF(kTileSize, kTileSize),
                     Point{-square.left, -square.top});
    for (auto& layer : layers) {
        if (layer->bounds().overlaps(square))
            layer->paint(frame, square);
    }
    const int pixels = static_cast<int>(std::lround(kTileSize * pixelRatio_));
    QImage image(pixels, pixels, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.scale(pixels / kTileSize, pixels / kTileSize);
    frame.play(painter);
    return image;
}

}  // namespace orvela::board
