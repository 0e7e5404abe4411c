#pragma once
// Paints the board as the view shows it: the paper, then every layer whose bounds meet the
// visible part of the strip (tiles and recorded pictures only), then the one open element
// drawn live from its geometry. Given the controller's composite, the finished content comes
// from it instead, one flattened image per visible square: a frame then costs what is visible,
// not what the board holds, in strokes or in layers.
//
//   controller.painter().paint(qpainter, size);
//
// Thread contract: UI thread (painting settles the visible tiles' pending erasures). A frame
// recorded with FrameUse::elsewhere may then be played on a worker.

#include "app/board/board_composite.h"
#include "app/board/board_frame.h"
#include "app/board/board_layer.h"

#include <QColor>
#include <QSizeF>

#include <memory>
#include <vector>

class QPainter;

namespace orvela::board {

// Where a frame takes the finished content from: the composite, as the view paints, or every
// visible layer afresh.
enum class PaintSource { composite, layers };

class BoardPainter {
public:
    BoardPainter(int version, std::vector<std::unique_ptr<BoardLayer>>& layers, Point offset,
                 QColor background, BoardComposite* composite = nullptr)
        : version_(version),
          layers_(layers),
          offset_(offset),
          background_(background),
          composite_(composite) {}

    [[nodiscard]] int version() const { return version_; }
    [[nodiscard]] bool shouldRepaint(const BoardPainter& previous) const {
        return version_ != previous.version_;
    }

    // The frame for a canvas of `size` view units shown at `pixelRatio` device pixels per unit.
    // The composite serves only frames played at once.
    [[nodiscard]] BoardFrame record(QSizeF size, FrameUse use, double pixelRatio = 1) const;
    void paint(QPainter& painter, QSizeF size) const;

private:
    int version_;
    std::vector<std::unique_ptr<BoardLayer>>& layers_;
    Point offset_;
    QColor background_;
    BoardComposite* composite_;
};

}  // namespace orvela::board
