#include "app/board/board_export.h"

#include "app/board/board_controller.h"
#include "app/board/board_painter.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace orvela::board {

std::optional<BoardCapture> prepareBoardCapture(std::vector<std::unique_ptr<BoardLayer>>& layers, int version,
                                                QColor background, std::optional<QSizeF> viewportSize) {
    if (layers.empty())
        return std::nullopt;
    Rect content = layers.front()->bounds();
    for (const auto& layer : layers) content = content.united(layer->bounds());
    content = content.inflated(BoardController::kCaptureMargin);
    const double scale = std::min(BoardController::kCaptureMaxWidth / content.width(), 1.0);
    const QSize size(static_cast<int>(std::ceil(content.width() * scale)),
                     static_cast<int>(std::ceil(content.height() * scale)));
    const QSizeF strip =
        viewportSize ? QSizeF(viewportSize->width(), BoardController::kStripScreens * viewportSize->height())
                     : QSizeF(std::max(content.right, 0.0), std::max(content.bottom, 0.0));
    BoardPainter painter(version, layers, Point{0, 0}, background);
    return BoardCapture{painter.record(strip, FrameUse::elsewhere), content, scale, size};
}

QImage rasterise(const BoardCapture& capture) {
    if (capture.size.isEmpty())
        return {};
    // Paper everywhere, so no alpha channel is needed.
    QImage image(capture.size, QImage::Format_RGB32);
    // Every pixel first: the clip to the content ends inside the last column and row when the
    // scaled width or height has a fraction, and pixels it leaves out would stay uninitialised.
    image.fill(capture.frame.background());
    QPainter painter(&image);
    painter.scale(capture.scale, capture.scale);
    painter.translate(-capture.content.left, -capture.content.top);
    painter.setClipRect(capture.content.toQRectF());
    capture.frame.play(painter);
    painter.end();
    return image;
}

QByteArray encodePng(const QImage& image) {
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return {};
    return bytes;
}

QCoro::Task<std::optional<QByteArray>> BoardController::captureImage() {
    std::optional<BoardCapture> capture =
        prepareBoardCapture(layers_, version_, backgroundColor_, viewportSize_);
    if (!capture)
        co_return std::nullopt;
    // Two statements: a capturing lambda inside a co_await expression can be destroyed twice.
    QFuture<QByteArray> encoding =
        QtConcurrent::run([c = std::move(*capture)] { return encodePng(rasterise(c)); });
    const QByteArray png = co_await encoding;
    if (png.isEmpty())
        co_return std::nullopt;
    co_return png;
}

}  // namespace orvela::board
