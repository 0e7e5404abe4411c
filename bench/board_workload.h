#pragma once
// What the board benchmarks draw: a board without pictures and random scribbles, so that each
// benchmark measures the same ink.

#include "app/board/board_controller.h"

#include <QCoroTask>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <random>

namespace orvela::board::bench {

class NoPictures final : public BoardPictureFiles {
public:
    QString imagePath(const QString& name) const override { return name; }
    QCoro::Task<Result<QImage>> loadImage(QString) override {
        co_return Result<QImage>::error(makeError<FormatFailure>(QStringLiteral("no pictures here")));
    }
};

// A scribble of `points` points wandering from a random start inside `area`.
inline StrokeElement scribble(std::mt19937& random, const QRectF& area, int points) {
    std::uniform_real_distribution<double> x(area.left(), area.right()), y(area.top(), area.bottom());
    std::uniform_real_distribution<double> turn(-0.6, 0.6);
    StrokeElement stroke{.closed = true, .simulatePressure = true};
    double px = x(random), py = y(random), angle = turn(random) * 10;
    for (int i = 0; i < points; ++i) {
        stroke.points.append(InkPoint{px, py, 1.0});
        angle += turn(random);
        px = std::clamp(px + 6 * std::cos(angle), area.left(), area.right());
        py = std::clamp(py + 6 * std::sin(angle), area.top(), area.bottom());
    }
    return stroke;
}

}  // namespace orvela::board::bench
