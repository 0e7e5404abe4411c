#pragma once
// The board as a PNG for the lesson's AI: the content rectangle (every layer's bounds, grown
// by 50) drawn exactly as the painter draws it, on paper, at most 1080 pixels wide. The frame
// is gathered on the UI thread (it settles pending erasures); rasterising and encoding are
// pure and run on a worker. BoardController::captureImage does both halves.
//
//   std::optional<BoardCapture> capture = prepareBoardCapture(layers, version, paper, viewport);
//   QByteArray png = co_await QtConcurrent::run([c = *capture] { return encodePng(rasterise(c)); });
//
// Thread contract: prepareBoardCapture on the UI thread; the rest on any thread.

#include "app/board/board_frame.h"
#include "app/board/board_layer.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace orvela::board {

inline constexpr double kCaptureMargin = 50;
inline constexpr double kCaptureMaxWidth = 1080;

struct BoardCapture {
    BoardFrame frame;
    Rect content;  // C, board units
    double scale;  // k
    QSize size;    // ceil(C × k) pixels
};

// None for a board without layers. Without a laid-out view the strip is taken to reach the content.
[[nodiscard]] std::optional<BoardCapture> prepareBoardCapture(
    std::vector<std::unique_ptr<BoardLayer>>& layers, int version, QColor background,
    std::optional<QSizeF> viewportSize);
[[nodiscard]] QImage rasterise(const BoardCapture& capture);
// The platform codec's defaults; empty when encoding fails.
[[nodiscard]] QByteArray encodePng(const QImage& image);

// "data:image/png;base64," + the standard Base64 of the bytes.
[[nodiscard]] QString pngDataUrl(const QByteArray& png);

}  // namespace orvela::board
