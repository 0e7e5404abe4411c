#include "app/board/board_frame.h"

#include "app/board/element_drawing.h"
#include "app/board/element_runtime.h"

#include <QPaintDevice>
#include <QPainter>

#include <cmath>

namespace orvela::board {
namespace {

// A QPicture's copies share one read buffer; a copy for another thread needs its own bytes.
QPicture detached(const QPicture& picture) {
    QPicture copy;
    copy.setData(picture.data(), picture.size());
    return copy;
}

}  // namespace

void BoardFrame::addTile(const QImage& image, const QRect& source, const Rect& target) {
    ops_.emplace_back(TileOp{image, source, target.toQRectF()});
}

void BoardFrame::addPicture(const QPicture& picture) {
    ops_.emplace_back(PictureOp{use_ == FrameUse::elsewhere ? detached(picture) : picture});
}

void BoardFrame::addImage(const QImage& image, const QRectF& target) {
    ops_.emplace_back(ImageOp{image, target});
}

void BoardFrame::addLive(const ElementRuntime& runtime) {
    if (use_ == FrameUse::now) {
        ops_.emplace_back(LiveOp{&runtime});
        return;
    }
    // An open picture would be copied into a QPicture's stream pixel by pixel: keep its image.
    if (const auto* image = dynamic_cast<const ImageRuntime*>(&runtime)) {
        const auto* element = image->element().as<ImageElement>();
        ops_.emplace_back(ImageOp{image->picture(), element->dstRect});
        QPicture selection;
        {
            QPainter p(&selection);
            drawPicture(p, QImage(), element->dstRect, Selection::shown);
        }
        ops_.emplace_back(PictureOp{selection});
        return;
    }
    QPicture picture;
    {
        QPainter p(&picture);
        runtime.draw(p);
    }
    ops_.emplace_back(PictureOp{picture});
}

void BoardFrame::play(QPainter& painter) const {
    painter.save();
    // The paper covers whatever the canvas clip lets through, including space beyond the strip.
    if (!paperCovered_) {
        painter.save();
        painter.resetTransform();
        if (const QPaintDevice* device = painter.device()) {
            painter.fillRect(QRect(0, 0, device->width(), device->height()), background_);
        }
        painter.restore();
    }

    painter.setClipRect(QRectF(QPointF(0, 0), canvasSize_), Qt::IntersectClip);
    painter.translate(offset_.x, offset_.y);
    for (const Op& op : ops_) {
        std::visit(
            [&](const auto& o) {
                using T = std::decay_t<decltype(o)>;
                if constexpr (std::is_same_v<T, TileOp>) {
                    playTile(painter, o);
                } else if constexpr (std::is_same_v<T, PictureOp>) {
                    painter.drawPicture(0, 0, o.picture);
                } else if constexpr (std::is_same_v<T, ImageOp>) {
                    drawPicture(painter, o.image, o.target, Selection::none);
                } else {
                    o.runtime->draw(painter);
                }
            },
            op);
    }
    painter.restore();
}

void BoardFrame::playTile(QPainter& painter, const TileOp& op) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QTransform device = painter.deviceTransform();
    if (device.type() <= QTransform::TxScale) {
        // Tiles are rasterised at the display's ratio: on screen one tile pixel is one device
        // pixel, so copy them unscaled at a whole-pixel position instead of resampling.
        const QRectF pixels = device.mapRect(op.target);
        if (std::abs(pixels.width() - op.source.width()) < 0.01 &&
            std::abs(pixels.height() - op.source.height()) < 0.01) {
            painter.save();
            // World transform that cancels the device's own scale (high-DPI backing stores).
            const QTransform deviceOnly = painter.worldTransform().inverted() * device;
            painter.setWorldTransform(deviceOnly.inverted());
            painter.drawImage(QPoint(static_cast<int>(std::lround(pixels.left())),
                                     static_cast<int>(std::lround(pixels.top()))),
                              op.image, op.source);
            painter.restore();
            return;
        }
    }
    painter.drawImage(op.target, op.image, op.source);
}

}  // namespace orvela::board
