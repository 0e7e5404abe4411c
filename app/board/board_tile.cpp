#include "app/board/board_tile.h"

#include <QPainter>
#include <QPicture>

#include <cmath>

namespace orvela::board {

BoardTile::BoardTile(TileKey key, double pixelRatio)
    : key_(key),
      pixelRatio_(pixelRatio),
      contentPixels_(static_cast<int>(std::lround(kTileSize * pixelRatio))),
      margin_(static_cast<int>(std::ceil(pixelRatio))) {}

Rect BoardTile::tileRect() const {
    const double left = key_.column * kTileSize, top = key_.row * kTileSize;
    return {left, top, left + kTileSize, top + kTileSize};
}

Rect BoardTile::marginRect() const {
    return tileRect().inflated(margin_ / scale());
}

void BoardTile::bake(const std::function<void(QPainter&)>& steps) {
    // Older erasures must not reach ink drawn after them.
    settlePendingErasures();
    bakeSteps(steps);
}

void BoardTile::bakeErasure(const std::vector<const EraserSegment*>& segments) {
    if (segments.empty() || !hasImage())
        return;
    bakeSteps([&](QPainter& p) { drawErasure(p, segments); });
}

void BoardTile::queueErasure(const std::vector<const EraserSegment*>& segments) {
    if (!hasImage())
        return;
    for (const EraserSegment* s : segments) pending_.push_back(*s);
}

void BoardTile::settlePendingErasures() {
    if (pending_.empty())
        return;
    std::vector<const EraserSegment*> segments;
    segments.reserve(pending_.size());
    for (const auto& s : pending_) segments.push_back(&s);
    bakeErasure(segments);
    pending_.clear();
}

void BoardTile::bakeSteps(const std::function<void(QPainter&)>& steps) {
    // The steps are recorded in board units, then played into the tile's pixels.
    QPicture picture;
    {
        QPainter recorder(&picture);
        const Rect m = marginRect();
        recorder.scale(scale(), scale());
        recorder.translate(-m.left, -m.top);
        steps(recorder);
    }

    const int side = imageSize();
    if (image_.isNull()) {
        image_ = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        image_.fill(Qt::transparent);
    }
    QPainter painter(&image_);
    // The old content stays pixel for pixel (the source rectangle maps one-to-one onto the tile
    // rectangle); only the margin ring is dropped, as it would be by copying the content over.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(0, 0, side, margin_, Qt::black);
    painter.fillRect(0, side - margin_, side, margin_, Qt::black);
    painter.fillRect(0, margin_, margin_, contentPixels_, Qt::black);
    painter.fillRect(side - margin_, margin_, margin_, contentPixels_, Qt::black);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawPicture(0, 0, picture);
    ++bakeCount_;
}

void BoardTile::dispose() {
    image_ = QImage();
    pending_.clear();
}

void drawErasure(QPainter& painter, const std::vector<const EraserSegment*>& segments) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (const EraserSegment* s : segments) painter.drawPath(s->path());
    painter.restore();
}

}  // namespace orvela::board
