#include "app/board/stroke_outline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace orvela::board {
namespace {

constexpr double kThinning = 0.2;
constexpr double kMinSpacingFactor = 0.5;
constexpr double kSampleBlend = 0.575;  // streamline 0.5 → 0.15 + (1 − 0.5) × 0.85
constexpr double kSpeedPressureRate = 0.275;
constexpr double kMinRadius = 0.01;
constexpr double kUnknownPressure = 0.5;
constexpr int kInitialPressureSamples = 10;

double radiusFor(double size, double pressure) {
    return size * (0.5 - (0.5 - pressure) * kThinning);
}

// Rotations used by the caps and corners, for t = start, start + step, … while t ≤ 1, the step
// added in floating point as a plain loop would. Computed once; the outline itself then needs
// no trigonometry per point.
template <std::size_t N>
struct Turns {
    std::array<double, N> cosines{};
    std::array<double, N> sines{};
    std::size_t count = 0;

    Turns(double start, double step, double anglePerT) {
        for (double t = start; t <= 1 && count < N; t += step) {
            cosines[count] = std::cos(anglePerT * t);
            sines[count] = std::sin(anglePerT * t);
            ++count;
        }
    }
};

constexpr double kPi = std::numbers::pi;
const Turns<14> kCornerLeft(0, 1.0 / 13, kPi);  // fourteen values, t = 0 included
const Turns<14> kCornerRight(0, 1.0 / 13, -kPi);
const Turns<13> kStartCap(1.0 / 13, 1.0 / 13, kPi);  // thirteen
const Turns<13> kDot(1.0 / 13, 1.0 / 13, 2 * kPi);
const Turns<29> kEndCap(1.0 / 29, 1.0 / 29, 3 * kPi);  // twenty-nine

// p turned about c by the angle whose cosine and sine are given.
Point rotated(const Point& p, const Point& c, double cosine, double sine) {
    const double dx = p.x - c.x, dy = p.y - c.y;
    return {c.x + dx * cosine - dy * sine, c.y + dx * sine + dy * cosine};
}

Point perp(const Point& v) {
    return {v.y, -v.x};
}
double dot(const Point& a, const Point& b) {
    return a.x * b.x + a.y * b.y;
}
Point unit(const Point& v) {
    const double length = std::sqrt(v.x * v.x + v.y * v.y);
    return length == 0 ? Point{0, 0} : Point{v.x / length, v.y / length};
}
double squaredDistance(const Point& a, const Point& b) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

}  // namespace

std::span<const Point> StrokeOutliner::compute(std::span<const InkPoint> points,
                                               const StrokeOutlineOptions& options) {
    buildSamples(points, options);
    buildOutline(options);
    return {outline_.data(), outlineCount_};
}

// Stage one: points → samples, smoothed toward the newest point and thinned near the start.
void StrokeOutliner::buildSamples(std::span<const InkPoint> points, const StrokeOutlineOptions& options) {
    sampleCount_ = 0;
    if (points.empty())
        return;

    const auto ink = [](const InkPoint& p) {
        return Ink{p.x, p.y, p.pressureOr(kUnknownPressure)};
    };
    // A blend of two points; a point with a non-finite coordinate gives way to the other.
    const auto lerp = [](const Ink& a, const Ink& b, double t) -> Ink {
        if (!std::isfinite(a.x) || !std::isfinite(a.y))
            return b;
        if (!std::isfinite(b.x) || !std::isfinite(b.y))
            return a;
        return {a.x * (1 - t) + b.x * t, a.y * (1 - t) + b.y * t, a.pressure * (1 - t) + b.pressure * t};
    };
    // Blends of coordinates below this bound stay finite, so the checks above can be skipped.
    bool allModest = true;
    for (const InkPoint& p : points) allModest &= (std::abs(p.x) < 1e300) & (std::abs(p.y) < 1e300);
    const auto blend = [&](const Ink& a, const Ink& b, double t) -> Ink {
        if (!allModest)
            return lerp(a, b, t);
        return {a.x * (1 - t) + b.x * t, a.y * (1 - t) + b.y * t, a.pressure * (1 - t) + b.pressure * t};
    };

    // One or two points are first made into a short run of points; longer input is used as it is.
    Ink few[5];
    std::size_t n = points.size();
    if (n <= 2) {
        few[0] = ink(points[0]);
        if (n == 2)
            few[1] = ink(points[1]);
        if (n == 2 && few[0] == few[1])
            n = 1;
        if (n == 2) {
            const Ink a = few[0], b = few[1];
            for (int k = 1; k <= 4; ++k) few[k] = lerp(a, b, k / 4.0);
            n = 5;
        } else {
            few[1] = {few[0].x + 1, few[0].y + 1, few[0].pressure};
            n = 2;
        }
    }
    const auto at = [&](std::size_t i) {
        return points.size() <= 2 ? few[i] : ink(points[i]);
    };

    if (samples_.size() < n + 1)
        samples_.resize(n + 1);
    Sample* out = samples_.data();
    const Ink first = at(0);
    out[0] = {first.x, first.y, first.pressure, 1, 1, 0, 0};
    std::size_t count = 1;
    Ink prev = first;
    double total = 0;
    bool pastMinimum = false;
    for (std::size_t i = 0; i < n; ++i) {
        const bool last = i == n - 1;
        const Ink current = at(i);
        const Ink point = options.isComplete && last ? current : blend(prev, current, kSampleBlend);
        if (point == prev)
            continue;
        const double dx = prev.x - point.x, dy = prev.y - point.y;
        const double d = std::sqrt(dx * dx + dy * dy);
        total += d;
        if (!last && !pastMinimum) {
            if (total < options.size)
                continue;
            pastMinimum = true;
        }
        const Point v = d == 0 ? Point{0, 0} : Point{dx / d, dy / d};
        out[count++] = {point.x, point.y, point.pressure, v.x, v.y, d, total};
        prev = point;
    }
    if (count == 1) {
        out[0].vx = out[0].vy = 0;
    } else {
        out[0].vx = out[1].vx;
        out[0].vy = out[1].vy;
    }
    sampleCount_ = count;
}

// Stage two: samples → outline polygon.
void StrokeOutliner::buildOutline(const StrokeOutlineOptions& options) {
    outlineCount_ = 0;
    const std::size_t m = sampleCount_;
    const double size = options.size;
    if (m == 0 || !(size > 0))
        return;
    const Sample* samples = samples_.data();

    // At most fifteen points a side per sample (a turn), plus both caps.
    const std::size_t sideCapacity = m * (kCornerLeft.count + 1);
    if (right_.size() < sideCapacity)
        right_.resize(sideCapacity);
    if (outline_.size() < 2 * sideCapacity + kEndCap.count + kStartCap.count)
        outline_.resize(2 * sideCapacity + kEndCap.count + kStartCap.count);
    Point* left = outline_.data();  // the left side is the outline's first part
    Point* right = right_.data();
    std::size_t leftCount = 0, rightCount = 0;

    const double totalLength = samples[m - 1].runningLength;
    const double minDistance = (size * kMinSpacingFactor) * (size * kMinSpacingFactor);
    const double threshold = size / 128;

    const auto simulated = [size](const Sample& s, double prevPressure) {
        const double sp = std::min(1.0, s.distance / size);
        const double rp = std::min(1.0, 1 - sp);
        return std::min(1.0, prevPressure + (rp - prevPressure) * sp * kSpeedPressureRate);
    };

    double prevPressure = samples[0].pressure;
    const std::size_t warmUp = std::min<std::size_t>(kInitialPressureSamples, m - 1);
    for (std::size_t i = 0; i < warmUp; ++i) {
        const double f = options.simulatePressure ? simulated(samples[i], prevPressure) : samples[i].pressure;
        prevPressure = (prevPressure + f) / 2;
    }

    double radius = radiusFor(size, samples[m - 1].pressure);
    double firstRadius = -1;
    Point prevVector{samples[0].vx, samples[0].vy};
    Point leftTracker{samples[0].x, samples[0].y};
    Point rightTracker = leftTracker;
    bool prevSharp = false;

    for (std::size_t i = 0; i < m; ++i) {
        const Sample& s = samples[i];
        const bool isLast = i == m - 1;
        // Drop the samples bunched up at the very end of a finished stroke.
        if (!isLast && options.isComplete && !prevSharp && totalLength - s.runningLength < size / 2)
            continue;

        double pressure;
        if (options.simulatePressure) {
            pressure = simulated(s, prevPressure);
            prevPressure = pressure;
        } else {
            pressure = s.pressure;
        }
        radius = std::max(kMinRadius, radiusFor(size, pressure));
        if (firstRadius < 0)
            firstRadius = radius;

        const Point p{s.x, s.y};
        const Point v{s.vx, s.vy};
        const Point nextVector = isLast ? v : Point{samples[i + 1].vx, samples[i + 1].vy};
        const double nextDot = isLast ? 1 : dot(v, nextVector);
        const double prevDot = dot(v, prevVector);
        const bool sharpHere = prevDot < threshold && !prevSharp;
        const bool sharpNext = nextDot < threshold;

        if (sharpHere || sharpNext) {
            // A turn: half circles on both sides.
            const Point o = perp(prevVector) * radius;
            const Point l0 = p - o, r0 = p + o;
            for (std::size_t k = 0; k < kCornerLeft.count; ++k) {
                left[leftCount++] = rotated(l0, p, kCornerLeft.cosines[k], kCornerLeft.sines[k]);
                right[rightCount++] = rotated(r0, p, kCornerRight.cosines[k], kCornerRight.sines[k]);
            }
            const Point nv = perp(nextVector) * radius;
            left[leftCount++] = p - nv;
            right[rightCount++] = p + nv;
            leftTracker = p + nv;
            rightTracker = p - nv;
            prevSharp = sharpNext;
            continue;
        }
        if (isLast) {
            const Point o = perp(v) * radius;
            left[leftCount++] = p - o;
            right[rightCount++] = p + o;
            prevSharp = false;
            continue;
        }
        const Point w = nextVector * (1 - nextDot) + v * nextDot;
        const Point o = perp(w) * radius;
        const Point tl = p - o;
        if (i <= 1 || squaredDistance(leftTracker, tl) > minDistance) {
            left[leftCount++] = tl;
            leftTracker = tl;
        }
        const Point tr = p + o;
        if (i <= 1 || squaredDistance(rightTracker, tr) > minDistance) {
            right[rightCount++] = tr;
            rightTracker = tr;
        }
        prevSharp = false;
        prevVector = v;
    }

    const Point first{samples[0].x, samples[0].y};
    Point* out = outline_.data();
    if (m == 1) {
        // A dot: one circle.
        const Point last = first + Point{samples[0].vx, samples[0].vy};
        const Point u = unit(perp(first - last));
        const double r = firstRadius >= 0 ? firstRadius : radius;
        const Point start = first - u * r;
        for (std::size_t k = 0; k < kDot.count; ++k)
            out[k] = rotated(start, first, kDot.cosines[k], kDot.sines[k]);
        outlineCount_ = kDot.count;
        return;
    }

    const Sample& lastSample = samples[m - 1];
    const Point last{lastSample.x, lastSample.y};
    std::size_t count = leftCount;
    const Point d = perp(Point{-lastSample.vx, -lastSample.vy});
    const Point capStart = last + d * radius;
    for (std::size_t k = 0; k < kEndCap.count; ++k)
        out[count++] = rotated(capStart, last, kEndCap.cosines[k], kEndCap.sines[k]);
    for (std::size_t k = rightCount; k > 0; --k) out[count++] = right[k - 1];
    const Point startCapFrom = right[0];
    for (std::size_t k = 0; k < kStartCap.count; ++k)
        out[count++] = rotated(startCapFrom, first, kStartCap.cosines[k], kStartCap.sines[k]);
    outlineCount_ = count;
}

std::vector<Point> strokeOutline(const QList<InkPoint>& points, const StrokeOutlineOptions& options) {
    StrokeOutliner outliner;
    const auto outline = outliner.compute(points, options);
    return {outline.begin(), outline.end()};
}

}  // namespace orvela::board
