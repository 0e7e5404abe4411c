#pragma once
// The outline polygon of a freehand stroke: the raw points are filtered into samples, then a
// closed polygon is built around them whose width follows the pressure (recorded, or simulated
// from drawing speed), with round caps at both ends and half circles at sharp turns.
//
//   StrokeOutliner outliner;   // keep one per stroke being drawn: its buffers are reused
//   const auto& outline = outliner.compute(points, StrokeOutlineOptions::forStroke(simulate, closed));
//   outliner.extend(points, options);   // after each new point of a stroke being drawn
//
// compute() is linear in the point count; extend() computes again only the end of the outline
// that a new point can still change, and copies the rest of it into place. Once the buffers
// have grown, neither allocates. Qt::Core only; the filled path is element_drawing.h's.
// Thread contract: one outliner per thread; the free function is safe anywhere.

#include "app/board/board_geometry.h"
#include "app/board/sketch_element.h"

#include <QList>

#include <span>
#include <vector>

namespace orvela::board {

// The board uses fixed thinning (0.2), smoothing (0.5), streamline (0.5), the identity easing
// and round caps without taper at both ends; those are constants of the algorithm. What varies
// per stroke is below.
struct StrokeOutlineOptions {
    double size = 2.0;
    bool simulatePressure = false;
    bool isComplete = false;

    // Size 3 for a stroke that simulates pressure, 2 for one that records it.
    [[nodiscard]] static StrokeOutlineOptions forStroke(bool simulatePressure, bool closed) {
        return {simulatePressure ? 3.0 : 2.0, simulatePressure, closed};
    }
    bool operator==(const StrokeOutlineOptions&) const = default;
};

class StrokeOutliner {
public:
    // The outline polygon: left side, end cap, right side reversed, start cap. Empty for no
    // points. The view stays valid until the next compute().
    std::span<const Point> compute(std::span<const InkPoint> points, const StrokeOutlineOptions& options);
    std::span<const Point> compute(const QList<InkPoint>& points, const StrokeOutlineOptions& options) {
        return compute(std::span<const InkPoint>(points.constData(), static_cast<std::size_t>(points.size())),
                       options);
    }

    // The outline of a stroke being drawn, the same as compute()'s to the last bit: `points` is
    // the last call's input with points appended, so all but the newest point's samples and
    // the sides of every sample but the last two stand, and only the rest is computed again.
    // The caller vouches for the older points; the newest of the last call is checked. Other
    // input (fewer points, other options, a finished stroke) is computed from scratch. The view
    // stays valid until the next call.
    std::span<const Point> extend(std::span<const InkPoint> points, const StrokeOutlineOptions& options);
    std::span<const Point> extend(const QList<InkPoint>& points, const StrokeOutlineOptions& options) {
        return extend(std::span<const InkPoint>(points.constData(), static_cast<std::size_t>(points.size())),
                      options);
    }

    // What stage one made of the last input (for tests): sample points and their vectors.
    struct Sample {
        double x, y, pressure;
        double vx, vy;
        double distance;
        double runningLength;
    };
    [[nodiscard]] std::span<const Sample> samples() const { return {samples_.data(), sampleCount_}; }

private:
    class Run;  // one computation; its steps and their state
    // Grown as needed and never shrunk, so that a stroke being drawn allocates only while it
    // grows past its longest length so far; the counts say how much of each is in use.
    std::vector<Sample> samples_;
    std::vector<double> speeds_;  // per sample, for simulated pressure
    std::size_t sampleCount_ = 0;
    std::vector<Point> right_;
    std::vector<Point> outline_;
    std::size_t outlineCount_ = 0;

    // Where extend() goes on: the state of stage one after all but the newest point of the last
    // call, and of stage two after the samples whose sides stand. The standing right side lies
    // at the end of right_.
    struct Progress {
        std::size_t input = 0;  // points of the last call; 0: start from the first point
        InkPoint newest;
        StrokeOutlineOptions options;

        std::size_t samples = 0;
        Point prev;
        double prevPressure = 0;
        double total = 0;
        bool pastMinimum = false;

        std::size_t outlined = 0;  // samples whose sides stand; 0: stage two starts afresh
        std::size_t left = 0, right = 0;
        double pressure = 0;
        bool boundedPressure = false;
        double radius = 0;
        Point vector, leftTracker, rightTracker;
        bool sharp = false;
    };
    Progress progress_;
    // Room for `points` points, keeping what stands (the right side moves to the new end).
    void growFor(std::size_t points, bool simulate);
};

// One-off form of StrokeOutliner::compute.
[[nodiscard]] std::vector<Point> strokeOutline(const QList<InkPoint>& points,
                                               const StrokeOutlineOptions& options);

}  // namespace orvela::board
