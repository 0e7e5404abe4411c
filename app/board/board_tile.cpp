/*
 * Keeps a tile's recipe of ink and erasure steps and draws into its image only the steps not yet
 * drawn, charging the optional budget for every image it holds. The first settle allocates the
 * image. Each settle records the new steps into a QPicture, scaled from board units to tile
 * pixels, clears the margin ring, and plays the picture over the old content. dropImage returns
 * the bytes to the budget and resets drawnSteps_, so the next settle replays the whole recipe;
 * setPixelRatio and dispose both go through it.
 */
#include "app/board/board_tile.h"

#include <QPainter>
#include <QPicture>

#include <cmath>

namespace orvela::board {
namespace {

// Rounded to the nearest pixel: a ratio of 1.5 gives 384, and 1.3 gives 332.8, which rounds to
// 333.
int contentPixelsAt(double ratio) {
    return static_cast<int>(std::lround(kTileSize * ratio));
}
// Any ratio above zero gives at least one pixel: 1.0 gives 1, 1.5 gives 2.
int marginAt(double ratio) {
    return static_cast<int>(std::ceil(ratio));
}

}  // namespace

BoardTile::BoardTile(TileKey key, double pixelRatio, TileBudget* budget)
    : key_(key),
      pixelRatio_(pixelRatio),
      budget_(budget),
      contentPixels_(contentPixelsAt(pixelRatio)),
      margin_(marginAt(pixelRatio)) {}

BoardTile::~BoardTile() {
    dropImage();
}

Rect BoardTile::tileRect() const {
    const double left = key_.column * kTileSize, top = key_.row * kTileSize;
    return {left, top, left + kTileSize, top + kTileSize};
}

Rect BoardTile::marginRect() const {
    // The margin is converted from pixels to board units: at ratio 2 the margin is 2 pixels and
    // the scale is 2, so the rectangle grows by 1 unit on each side.
    return tileRect().inflated(margin_ / scale());
}

std::size_t BoardTile::imageBytes() const {
    const auto side = static_cast<std::size_t>(imageSize());
    // Four bytes per ARGB32 pixel. At ratio 2 the side is 512 + 2 × 2 = 516, giving 516 × 516 × 4
    // = 1,065,024 bytes.
    return side * side * 4;
}

std::vector<EraserSegment> BoardTile::pendingErasures() const {
    std::vector<EraserSegment> pending;
    for (std::size_t i = drawnSteps_; i < steps_.size(); ++i)
        pending.insert(pending.end(), steps_[i].erasure.begin(), steps_[i].erasure.end());
    return pending;
}

void BoardTile::addInk(const ElementRuntime& runtime) {
    steps_.push_back(Step{.ink = &runtime, .erasure = {}});
    hasInk_ = true;
}

void BoardTile::addErasure(const std::vector<const EraserSegment*>& segments) {
    if (!hasInk_ || segments.empty())
        return;
    // Segments in a row (one per pointer move) make one step.
    if (steps_.empty() || steps_.back().ink || drawnSteps_ == steps_.size())
        steps_.push_back(Step{});
    // A new step starts after ink or once every step is drawn, so segments are never appended to a
    // step the image already holds, where they would be missed.
    for (const EraserSegment* s : segments) steps_.back().erasure.push_back(*s);
}

bool BoardTile::settle() {
    if (!hasInk_)
        return false;
    if (image_.isNull()) {
        // A refused budget leaves the tile without an image; a later settle asks again.
        if (budget_ && !budget_->take(imageBytes()))
            return false;
        const int side = imageSize();
        image_ = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        image_.fill(Qt::transparent);
        drawnSteps_ = 0;
    }
    if (drawnSteps_ == steps_.size())
        return true;

    // The new steps are recorded in board units, then played into the tile's pixels.
    QPicture picture;
    {
        QPainter recorder(&picture);
        const Rect m = marginRect();
        // Scale, then translate: a board point p lands on pixel (p − marginRect's top-left) ×
        // scale, so the margin's corner is pixel (0, 0).
        recorder.scale(scale(), scale());
        recorder.translate(-m.left, -m.top);
        for (std::size_t i = drawnSteps_; i < steps_.size(); ++i) {
            const Step& step = steps_[i];
            // Each step starts from the same painter state, as if it were baked on its own.
            recorder.save();
            if (step.ink) {
                step.ink->draw(recorder);
            } else {
                std::vector<const EraserSegment*> segments;
                segments.reserve(step.erasure.size());
                // drawErasure takes pointers, so this list points into the step's own copies and
                // lives only for the call.
                for (const auto& s : step.erasure) segments.push_back(&s);
                drawErasure(recorder, segments);
            }
            recorder.restore();
        }
    }
    const int side = imageSize();
    QPainter painter(&image_);
    // The old content stays pixel for pixel; only the margin ring is dropped, as it would be by
    // copying the content over.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    // The top and bottom strips span the full side. The left and right strips cover only the
    // content rows between them.
    painter.fillRect(0, 0, side, margin_, Qt::black);
    painter.fillRect(0, side - margin_, side, margin_, Qt::black);
    painter.fillRect(0, margin_, margin_, contentPixels_, Qt::black);
    painter.fillRect(side - margin_, margin_, margin_, contentPixels_, Qt::black);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Ink is composited over; erasure steps carry their own Clear mode inside the recorded
    // picture.
    painter.drawPicture(0, 0, picture);
    drawnSteps_ = steps_.size();
    ++bakeCount_;
    return true;
}

void BoardTile::setPixelRatio(double ratio) {
    if (ratio == pixelRatio_)
        return;
    // The image is dropped before the sizes change because imageBytes reads contentPixels_ and
    // margin_, so the budget gets back exactly what it gave.
    dropImage();
    pixelRatio_ = ratio;
    contentPixels_ = contentPixelsAt(ratio);
    margin_ = marginAt(ratio);
}

void BoardTile::dropImage() {
    if (image_.isNull())
        return;
    if (budget_)
        budget_->give(imageBytes());
    image_ = QImage();
    // With no steps counted as drawn, the next settle replays the whole recipe into a fresh image.
    drawnSteps_ = 0;
}

void BoardTile::dispose() {
    dropImage();
    steps_.clear();
    hasInk_ = false;
}

void drawErasure(QPainter& painter, const std::vector<const EraserSegment*>& segments) {
    painter.save();
    // Antialiasing only partly clears the edge pixels. save and restore keep the caller's
    // composition mode and brush.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (const EraserSegment* s : segments) painter.drawPath(s->path());
    painter.restore();
}

}  // namespace orvela::board
