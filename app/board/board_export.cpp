/*
 * Builds a PNG of the board in two halves. prepareBoardCapture runs on the UI thread and records
 * every layer into a frame, together with the content rectangle, the scale and the pixel size.
 * rasterise and encodePng then turn that capture into an image and then into bytes, reading
 * nothing but the capture itself. pngDataUrl wraps the bytes as text.
 */
#include "app/board/board_export.h"

#include "app/board/board_painter.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <cmath>

namespace orvela::board {

std::optional<BoardCapture> prepareBoardCapture(std::vector<std::unique_ptr<BoardLayer>>& layers, int version,
                                                QColor background, std::optional<QSizeF> viewportSize) {
    if (layers.empty())
        return std::nullopt;
    // Starts from the first layer's bounds rather than a default Rect, so the union is not
    // stretched to the origin.
    Rect content = layers.front()->bounds();
    for (const auto& layer : layers) content = content.united(layer->bounds());
    content = content.inflated(kCaptureMargin);
    // Only shrinks: content 2160 wide gives a scale of 0.5, content 800 wide gives 1.
    const double scale = std::min(kCaptureMaxWidth / content.width(), 1.0);
    const QSize size(static_cast<int>(std::ceil(content.width() * scale)),
                     static_cast<int>(std::ceil(content.height() * scale)));
    // Without a laid-out view, the strip reaches the content's right and bottom edges, clamped at
    // zero.
    const QSizeF strip = viewportSize ? QSizeF(viewportSize->width(), kStripScreens * viewportSize->height())
                                      : QSizeF(std::max(content.right, 0.0), std::max(content.bottom, 0.0));
    BoardPainter painter(version, layers, Point{0, 0}, background);
    // FrameUse::elsewhere, so the frame borrows nothing from the layers and can be played on a
    // worker.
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
    // Applied after the scale, so the content's top-left corner lands on pixel (0, 0).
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

QString pngDataUrl(const QByteArray& png) {
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

}  // namespace orvela::board
