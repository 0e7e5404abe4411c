#include "app/board/stroke_outline.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvela::board {
namespace {

constexpr double kThinning = 0.2;
constexpr double kMinSpacingFactor = 0.5;
constexpr double kSampleBlend = 0.575;  // streamline 0.5 → 0.15 + (1 − 0.5) × 0.85
constexpr double kSpeedPressureRate = 0.275;
constexpr double kMinRadius = 0.01;
constexpr double kUnknownPressure = 0.5;
constexpr std::size_t kInitialPressureSamples = 10;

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

// At most fifteen outline points a side per sample (a turn).
constexpr std::size_t kMaxPointsPerSample = kCornerLeft.cosines.size() + 1;

// p turned about c by the angle whose cosine and sine are given.
Point rotated(const Point& p, const Point& c, double cosine, double sine) {
    const double dx = p.x - c.x, dy = p.y - c.y;
    return {c.x + dx * cosine - dy * sine, c.y + dx * sine + dy * cosine};
}

Point perp(const Point& v) {
    return {v.y, -v.x};
}
Point unit(const Point& v) {
    const double length = std::sqrt(v.x * v.x + v.y * v.y);
    return length == 0 ? Point{0, 0} : Point{v.x / length, v.y / length};
}

// x and y in one register (a GCC and Clang vector extension), for fewer instructions per
// sample. Each lane gets the same IEEE operation, in the same order, as the scalar code would
// give it, so the doubles are the same: a dot product is sum(a * b), a.x × b.x + a.y × b.y
// added in that order. (The file is built with -ffp-contract=off, so that no a * b + c is
// fused into one rounding either.)
using V2 = double __attribute__((vector_size(16)));

V2 load(const double* xy) {
#if defined(__SSE2__)
    return _mm_loadu_pd(xy);  // memcpy into a vector makes GCC 12 go through the stack
#else
    V2 v;
    std::memcpy(&v, xy, sizeof v);
    return v;
#endif
}
void storeTo(double* xy, V2 v) {
    std::memcpy(xy, &v, sizeof v);
}
Point toPoint(V2 v) {
    return {v[0], v[1]};
}
V2 toV2(const Point& p) {
    return V2{p.x, p.y};
}
double sum(V2 v) {
    return v[0] + v[1];
}
V2 splat(double s) {
    return V2{s, s};
}
V2 perp(V2 v) {
    return V2{v[1], -v[0]};
}
// Both square roots at once: the packed instruction takes about as long as one scalar one.
V2 sqrtBoth(V2 v) {
#if defined(__SSE2__)
    return _mm_sqrt_pd(v);
#else
    return V2{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
}
// Whether every coordinate of a, b and c is below 1e300 in size (not a number is not).
bool allModest(V2 a, V2 b, V2 c) {
#if defined(__SSE2__)
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    const __m128d limit = _mm_set1_pd(1e300);
    const __m128d ok = _mm_and_pd(_mm_and_pd(_mm_cmplt_pd(_mm_and_pd(a, magnitude), limit),
                                             _mm_cmplt_pd(_mm_and_pd(b, magnitude), limit)),
                                  _mm_cmplt_pd(_mm_and_pd(c, magnitude), limit));
    return _mm_movemask_pd(ok) == 3;
#else
    const auto below = [](V2 v) {
        return (std::abs(v[0]) < 1e300) & (std::abs(v[1]) < 1e300);
    };
    return below(a) & below(b) & below(c);
#endif
}

// How fast the pen moved over a sample, for simulated pressure: its distance over the size, at
// most 1 (and 1 for a distance that is not a number, as std::min(1.0, NaN) gives).
double speedOf(double distance, double size) {
    return std::min(1.0, distance / size);
}

}  // namespace

// Stage one: points → samples, smoothed toward the newest point and thinned near the start.
// Stage two: samples → the outline's left and right sides, then the caps.
class StrokeOutliner::Run {
public:
    Run(StrokeOutliner& owner, std::span<const InkPoint> points, std::span<InkPoint, 5> few,
        const StrokeOutlineOptions& options)
        : owner_(owner),
          points_(points),
          few_(few),
          complete_(options.isComplete),
          simulate_(options.simulatePressure),
          size_(options.size) {}

    // Everything below is inlined into run(), so that the compiler can keep this object's
    // fields in registers: stores into the sample and outline buffers could otherwise alias them
    // and force every serial chain through memory.
    [[gnu::always_inline]] inline void run();
    // For a stroke being drawn with more than two points: goes on from the owner's progress,
    // with the same steps run() takes, and saves what now stands.
    void extend();

private:
    struct Ink {
        V2 xy;
        double pressure;
    };
    static Ink ink(const InkPoint& p) { return {load(&p.x), p.pressureOr(kUnknownPressure)}; }
    static bool same(const Ink& a, const Ink& b) {
        return a.xy[0] == b.xy[0] && a.xy[1] == b.xy[1] && a.pressure == b.pressure;
    }
    static Ink plainBlend(const Ink& a, const Ink& b, double t) {
        return {a.xy * (1 - t) + b.xy * t, a.pressure * (1 - t) + b.pressure * t};
    }
    // A blend of two points; a point with a non-finite coordinate gives way to the other.
    static Ink lerp(const Ink& a, const Ink& b, double t) {
        if (!std::isfinite(a.xy[0]) || !std::isfinite(a.xy[1]))
            return b;
        if (!std::isfinite(b.xy[0]) || !std::isfinite(b.xy[1]))
            return a;
        return plainBlend(a, b, t);
    }

    [[gnu::always_inline]] inline void prepareInput();
    [[gnu::always_inline]] inline void addPoint(const Ink& current, bool last);
    [[gnu::always_inline]] inline bool addTwoPoints(const Ink& first, const Ink& second);
    [[gnu::always_inline]] inline void store(const Ink& point, V2 v, double d, double speed);

    [[gnu::always_inline]] inline void startOutline();
    void setSpacing() {
        minDistance_ = (size_ * kMinSpacingFactor) * (size_ * kMinSpacingFactor);
        threshold_ = size_ / 128;
    }
    [[gnu::always_inline]] inline void outlineSample(std::size_t i, bool isLast);
    template <bool Simulate>
    [[gnu::always_inline]] inline void outlineMiddle(std::size_t begin, std::size_t end);
    [[gnu::always_inline]] inline double boundedPressure(double speed) const;
    [[gnu::always_inline]] inline void addTurn(V2 p, V2 nextVector, bool sharpNext);
    [[gnu::always_inline]] inline void addOffsets(V2 p, V2 v, V2 nextVector, double nextDot, bool always);
    [[gnu::always_inline]] inline void addSides(V2 l, V2 r);
    [[gnu::always_inline]] inline void finishOutline();

    StrokeOutliner& owner_;
    std::span<const InkPoint> points_;
    std::span<InkPoint, 5> few_;  // stands in for one or two points
    const bool complete_;
    const bool simulate_;
    const double size_;

    // Stage one.
    std::size_t n_ = 0;
    Sample* samples_ = nullptr;
    double* speeds_ = nullptr;
    std::size_t count_ = 0;
    Ink prev_{};
    double total_ = 0;
    bool pastMinimum_ = false;

    // Stage two. The right side is written from the end of its buffer backwards, so that it
    // ends up in the outline's order and goes there in one copy.
    Point* left_ = nullptr;
    Point* rightEnd_ = nullptr;
    std::size_t leftCount_ = 0, rightCount_ = 0;
    double totalLength_ = 0;
    double minDistance_ = 0;
    double threshold_ = 0;
    double prevPressure_ = 0;
    bool boundedPressure_ = false;
    double radius_ = 0;
    V2 prevVector_{};
    V2 leftTracker_{}, rightTracker_{};
    bool prevSharp_ = false;
};

std::span<const Point> StrokeOutliner::compute(std::span<const InkPoint> points,
                                               const StrokeOutlineOptions& options) {
    progress_.input = 0;  // the buffers are overwritten
    sampleCount_ = 0;
    outlineCount_ = 0;
    if (!points.empty()) {
        std::array<InkPoint, 5> few;
        Run(*this, points, few, options).run();
    }
    return {outline_.data(), outlineCount_};
}

// One or two points are first made into a short run of points; longer input is used as it is.
void StrokeOutliner::Run::prepareInput() {
    n_ = points_.size();
    if (n_ > 2)
        return;
    Ink few[5];
    few[0] = ink(points_[0]);
    if (n_ == 2)
        few[1] = ink(points_[1]);
    if (n_ == 2 && same(few[0], few[1]))
        n_ = 1;
    if (n_ == 2) {
        const Ink a = few[0], b = few[1];
        for (int k = 1; k <= 4; ++k) few[k] = lerp(a, b, k / 4.0);
        n_ = 5;
    } else {
        few[1] = {few[0].xy + 1, few[0].pressure};
        n_ = 2;
    }
    for (std::size_t k = 0; k < n_; ++k) few_[k] = {few[k].xy[0], few[k].xy[1], few[k].pressure};
    points_ = few_.first(n_);
}

void StrokeOutliner::Run::run() {
    prepareInput();

    // Sized for the most samples n points can give, once: stage two then never needs to know
    // the final count to have room.
    const std::size_t maxSamples = n_ + 1;
    if (owner_.samples_.size() < maxSamples)
        owner_.samples_.resize(maxSamples);
    if (simulate_ && owner_.speeds_.size() < maxSamples)
        owner_.speeds_.resize(maxSamples);
    const std::size_t sideCapacity = maxSamples * kMaxPointsPerSample;
    if (owner_.right_.size() < sideCapacity)
        owner_.right_.resize(sideCapacity);
    if (owner_.outline_.size() < 2 * sideCapacity + kEndCap.count + kStartCap.count)
        owner_.outline_.resize(2 * sideCapacity + kEndCap.count + kStartCap.count);
    samples_ = owner_.samples_.data();
    speeds_ = owner_.speeds_.data();
    left_ = owner_.outline_.data();  // the left side is the outline's first part
    rightEnd_ = owner_.right_.data() + owner_.right_.size();

    const Ink first = ink(points_[0]);
    samples_[0] = {first.xy[0], first.xy[1], first.pressure, 1, 1, 0, 0};
    if (simulate_)
        speeds_[0] = speedOf(0, size_);
    count_ = 1;
    prev_ = first;

    std::size_t i = 0;
    // The points before the minimum length and the last one take the general step. In between,
    // points go two at a time while the two blends give two new samples (almost always).
    while (i + 1 < n_ && !pastMinimum_) addPoint(ink(points_[i++]), false);
    while (i + 2 < n_) {
        if (addTwoPoints(ink(points_[i]), ink(points_[i + 1]))) {
            i += 2;
        } else {
            addPoint(ink(points_[i]), false);
            ++i;
        }
    }
    for (; i < n_; ++i) addPoint(ink(points_[i]), i == n_ - 1);

    if (count_ == 1) {
        samples_[0].vx = samples_[0].vy = 0;
    } else {
        samples_[0].vx = samples_[1].vx;
        samples_[0].vy = samples_[1].vy;
    }
    owner_.sampleCount_ = count_;

    if (!(size_ > 0))
        return;
    startOutline();
    // The middle samples of a stroke being drawn, the common case, go through a loop without
    // the checks that cannot apply there; the first two, the last, and all of a finished
    // stroke take the general step. Both run the same arithmetic.
    const std::size_t m = count_;
    std::size_t k = 0;
    for (; k < std::min<std::size_t>(2, m); ++k) outlineSample(k, k == m - 1);
    if (!complete_ && k + 1 < m) {
        if (!simulate_) {
            outlineMiddle<false>(k, m - 1);
            k = m - 1;
        } else if (boundedPressure_) {
            outlineMiddle<true>(k, m - 1);
            k = m - 1;
        }
    }
    for (; k < m; ++k) outlineSample(k, k == m - 1);
    finishOutline();
}

void StrokeOutliner::Run::store(const Ink& point, V2 v, double d, double speed) {
    Sample& s = samples_[count_];
    storeTo(&s.x, point.xy);
    s.pressure = point.pressure;
    storeTo(&s.vx, v);
    s.distance = d;
    s.runningLength = total_;
    if (simulate_)
        speeds_[count_] = speed;
    ++count_;
}

void StrokeOutliner::Run::addPoint(const Ink& current, bool last) {
    const Ink point = complete_ && last ? current : lerp(prev_, current, kSampleBlend);
    if (same(point, prev_))
        return;
    const V2 delta = prev_.xy - point.xy;
    const V2 squares = delta * delta;
    const double d = std::sqrt(squares[0] + squares[1]);
    total_ += d;
    if (!last && !pastMinimum_) {
        if (total_ < size_)
            return;
        pastMinimum_ = true;
    }
    store(point, d == 0 ? V2{0, 0} : delta / splat(d), d, simulate_ ? speedOf(d, size_) : 0);
    prev_ = point;
}

// addPoint for two points past the minimum length, neither the last, when each blend differs
// from the point before it; false (and nothing done) otherwise. With the previous point and
// both new ones below 1e300 in size every blend is finite, so lerp's checks cannot apply. The
// arithmetic is addPoint's, operation for operation; only the two samples' independent square
// roots and quotients go side by side.
bool StrokeOutliner::Run::addTwoPoints(const Ink& first, const Ink& second) {
    if (!allModest(prev_.xy, first.xy, second.xy))
        return false;
    const Ink a = plainBlend(prev_, first, kSampleBlend);
    const Ink b = plainBlend(a, second, kSampleBlend);
    if (same(a, prev_) | same(b, a))  // both tested at once: one branch, almost never taken
        return false;
    // From here on the lanes hold the two samples: dx = (dx of a, dx of b) and so on.
    const V2 deltaA = prev_.xy - a.xy, deltaB = a.xy - b.xy;
    const V2 dx{deltaA[0], deltaB[0]}, dy{deltaA[1], deltaB[1]};
    const V2 d = sqrtBoth(dx * dx + dy * dy);
    const auto moved = d != 0;
    const V2 vx = moved ? dx / d : V2{0, 0}, vy = moved ? dy / d : V2{0, 0};
    V2 speed{0, 0};
    if (simulate_) {
        const V2 q = d / size_;
        speed = q < 1 ? q : V2{1, 1};  // std::min(1.0, q), lane by lane
    }
    total_ += d[0];
    store(a, V2{vx[0], vy[0]}, d[0], speed[0]);
    total_ += d[1];
    store(b, V2{vx[1], vy[1]}, d[1], speed[1]);
    prev_ = b;
    return true;
}

void StrokeOutliner::Run::startOutline() {
    totalLength_ = samples_[count_ - 1].runningLength;
    setSpacing();

    const auto simulated = [](double speed, double prevPressure) {
        const double rp = std::min(1.0, 1 - speed);
        return std::min(1.0, prevPressure + (rp - prevPressure) * speed * kSpeedPressureRate);
    };
    prevPressure_ = samples_[0].pressure;
    const std::size_t warmUp = std::min(kInitialPressureSamples, count_ - 1);
    for (std::size_t i = 0; i < warmUp; ++i) {
        const double f = simulate_ ? simulated(speeds_[i], prevPressure_) : samples_[i].pressure;
        prevPressure_ = (prevPressure_ + f) / 2;
    }
    // From a pressure in [0, 1], every simulated pressure stays in [0, 1]: each moves toward
    // 1 − speed (in [0, 1]) by at most 0.275 of the gap, so no rounding can carry it past either
    // end. Then both std::min calls above cannot change a value and are left out of the chain.
    boundedPressure_ = prevPressure_ >= 0 && prevPressure_ <= 1;

    prevVector_ = load(&samples_[0].vx);
    leftTracker_ = load(&samples_[0].x);
    rightTracker_ = leftTracker_;
}

void StrokeOutliner::Run::addSides(V2 l, V2 r) {
    storeTo(&left_[leftCount_++].x, l);
    storeTo(&rightEnd_[-static_cast<std::ptrdiff_t>(++rightCount_)].x, r);
}

double StrokeOutliner::Run::boundedPressure(double speed) const {
    return prevPressure_ + (1 - speed - prevPressure_) * speed * kSpeedPressureRate;
}

void StrokeOutliner::Run::outlineSample(std::size_t i, bool isLast) {
    const Sample& s = samples_[i];
    // Drop the samples bunched up at the very end of a finished stroke.
    if (!isLast && complete_ && !prevSharp_ && totalLength_ - s.runningLength < size_ / 2)
        return;

    double pressure = s.pressure;
    if (simulate_) {
        const double speed = speeds_[i];
        if (boundedPressure_) {
            pressure = boundedPressure(speed);
        } else {
            const double rp = std::min(1.0, 1 - speed);
            pressure = std::min(1.0, prevPressure_ + (rp - prevPressure_) * speed * kSpeedPressureRate);
        }
        prevPressure_ = pressure;
    }
    radius_ = std::max(kMinRadius, radiusFor(size_, pressure));

    const V2 p = load(&s.x);
    const V2 v = load(&s.vx);
    const V2 nextVector = isLast ? v : load(&samples_[i + 1].vx);
    const double nextDot = isLast ? 1 : sum(v * nextVector);
    const double prevDot = sum(v * prevVector_);
    const bool sharpNext = nextDot < threshold_;
    if ((prevDot < threshold_ && !prevSharp_) || sharpNext) {
        addTurn(p, nextVector, sharpNext);
        return;
    }
    if (isLast) {
        const V2 o = perp(v) * radius_;
        addSides(p - o, p + o);
        prevSharp_ = false;
        return;
    }
    addOffsets(p, v, nextVector, nextDot, i <= 1);
}

// outlineSample for samples i in [begin, end) of an unfinished stroke, 2 <= begin, end < the
// sample count; with Simulate, only while the simulated pressure is bounded.
template <bool Simulate>
void StrokeOutliner::Run::outlineMiddle(std::size_t begin, std::size_t end) {
    // v · prevVector is the previous sample's v · nextVector whenever that sample moved
    // prevVector on (products commute exactly, and are added in the same order), so it is
    // carried over instead of computed again.
    double prevDot = sum(load(&samples_[begin].vx) * prevVector_);
    for (std::size_t i = begin; i < end; ++i) {
        const Sample& s = samples_[i];
        double pressure = s.pressure;
        if constexpr (Simulate) {
            pressure = boundedPressure(speeds_[i]);
            prevPressure_ = pressure;
        }
        radius_ = std::max(kMinRadius, radiusFor(size_, pressure));

        const V2 p = load(&s.x);
        const V2 v = load(&s.vx);
        const V2 nextVector = load(&samples_[i + 1].vx);
        const double nextDot = sum(v * nextVector);
        const bool sharpNext = nextDot < threshold_;
        if ((prevDot < threshold_ && !prevSharp_) || sharpNext) [[unlikely]] {
            addTurn(p, nextVector, sharpNext);
            prevDot = sum(nextVector * prevVector_);
            continue;
        }
        addOffsets(p, v, nextVector, nextDot, false);
        prevDot = nextDot;
    }
}

// A turn: half circles on both sides.
void StrokeOutliner::Run::addTurn(V2 p, V2 nextVector, bool sharpNext) {
    const V2 o = perp(prevVector_) * radius_;
    const Point c = toPoint(p), l0 = toPoint(p - o), r0 = toPoint(p + o);
    for (std::size_t k = 0; k < kCornerLeft.count; ++k)
        addSides(toV2(rotated(l0, c, kCornerLeft.cosines[k], kCornerLeft.sines[k])),
                 toV2(rotated(r0, c, kCornerRight.cosines[k], kCornerRight.sines[k])));
    const V2 nv = perp(nextVector) * radius_;
    addSides(p - nv, p + nv);
    leftTracker_ = p + nv;
    rightTracker_ = p - nv;
    prevSharp_ = sharpNext;
}

// The offsets of a sample on a straight stretch, each kept only at the minimum spacing from
// the one before on its side (or always).
void StrokeOutliner::Run::addOffsets(V2 p, V2 v, V2 nextVector, double nextDot, bool always) {
    const V2 w = nextVector * (1 - nextDot) + v * nextDot;
    const V2 o = perp(w) * radius_;
    const V2 tl = p - o;
    const V2 toLeft = leftTracker_ - tl;
    if (always || sum(toLeft * toLeft) > minDistance_) {
        storeTo(&left_[leftCount_++].x, tl);
        leftTracker_ = tl;
    }
    const V2 tr = p + o;
    const V2 toRight = rightTracker_ - tr;
    if (always || sum(toRight * toRight) > minDistance_) {
        storeTo(&rightEnd_[-static_cast<std::ptrdiff_t>(++rightCount_)].x, tr);
        rightTracker_ = tr;
    }
    prevSharp_ = false;
    prevVector_ = v;
}

// The caps, and the outline put together: left side, end cap, right side reversed, start cap.
void StrokeOutliner::Run::finishOutline() {
    const std::size_t m = count_;
    const Point first{samples_[0].x, samples_[0].y};
    Point* out = owner_.outline_.data();
    // The last sample is never dropped, so radius_ is its radius; for a dot, the only one's.
    if (m == 1) {
        // A dot: one circle.
        const Point last = first + Point{samples_[0].vx, samples_[0].vy};
        const Point u = unit(perp(first - last));
        const Point start = first - u * radius_;
        for (std::size_t k = 0; k < kDot.count; ++k)
            out[k] = rotated(start, first, kDot.cosines[k], kDot.sines[k]);
        owner_.outlineCount_ = kDot.count;
        return;
    }

    const Sample& lastSample = samples_[m - 1];
    const Point last{lastSample.x, lastSample.y};
    std::size_t count = leftCount_;
    const Point d = perp(Point{-lastSample.vx, -lastSample.vy});
    const Point capStart = last + d * radius_;
    for (std::size_t k = 0; k < kEndCap.count; ++k)
        out[count++] = rotated(capStart, last, kEndCap.cosines[k], kEndCap.sines[k]);
    std::copy(rightEnd_ - rightCount_, rightEnd_, out + count);
    count += rightCount_;
    const Point startCapFrom = rightEnd_[-1];  // the first right point
    for (std::size_t k = 0; k < kStartCap.count; ++k)
        out[count++] = rotated(startCapFrom, first, kStartCap.cosines[k], kStartCap.sines[k]);
    owner_.outlineCount_ = count;
}

// Bit for bit, the same steps as run(): each point but the last through addPoint (addTwoPoints
// is addPoint twice), and each sample through outlineSample (outlineMiddle is outlineSample
// without checks). What a later point cannot change is kept: a point's sample depends on the
// points before it only, except that the newest skips the minimum length; a sample's sides
// depend on the next sample's vector, and on the pressure warm-up over the first samples,
// which stands once there are more samples than it reads.
void StrokeOutliner::Run::extend() {
    Progress& saved = owner_.progress_;
    owner_.outlineCount_ = 0;
    n_ = points_.size();
    owner_.growFor(n_, simulate_);
    samples_ = owner_.samples_.data();
    speeds_ = owner_.speeds_.data();
    left_ = owner_.outline_.data();
    rightEnd_ = owner_.right_.data() + owner_.right_.size();

    std::size_t i = 0;
    if (saved.input == 0) {
        const Ink first = ink(points_[0]);
        samples_[0] = {first.xy[0], first.xy[1], first.pressure, 1, 1, 0, 0};
        if (simulate_)
            speeds_[0] = speedOf(0, size_);
        count_ = 1;
        prev_ = first;
        saved.outlined = 0;
    } else {
        count_ = saved.samples;
        prev_ = {toV2(saved.prev), saved.prevPressure};
        total_ = saved.total;
        pastMinimum_ = saved.pastMinimum;
        i = saved.input - 1;
    }
    for (; i + 1 < n_; ++i) addPoint(ink(points_[i]), false);
    saved.samples = count_;
    saved.prev = toPoint(prev_.xy);
    saved.prevPressure = prev_.pressure;
    saved.total = total_;
    saved.pastMinimum = pastMinimum_;
    const std::size_t standing = count_;
    addPoint(ink(points_[n_ - 1]), true);

    if (count_ == 1) {
        samples_[0].vx = samples_[0].vy = 0;
    } else {
        samples_[0].vx = samples_[1].vx;
        samples_[0].vy = samples_[1].vy;
    }
    owner_.sampleCount_ = count_;
    if (!(size_ > 0))
        return;

    const std::size_t m = count_;
    std::size_t k = 0;
    if (standing <= kInitialPressureSamples) {
        // The warm-up may still change: stage two from the start, as run() does it.
        saved.outlined = 0;
        startOutline();
    } else {
        if (saved.outlined == 0) {
            startOutline();
        } else {
            totalLength_ = samples_[m - 1].runningLength;
            setSpacing();
            k = saved.outlined;
            leftCount_ = saved.left;
            rightCount_ = saved.right;
            prevPressure_ = saved.pressure;
            boundedPressure_ = saved.boundedPressure;
            radius_ = saved.radius;
            prevVector_ = toV2(saved.vector);
            leftTracker_ = toV2(saved.leftTracker);
            rightTracker_ = toV2(saved.rightTracker);
            prevSharp_ = saved.sharp;
        }
        // A sample's sides stand once the sample after it does.
        for (; k + 1 < standing; ++k) outlineSample(k, false);
        saved.outlined = k;
        saved.left = leftCount_;
        saved.right = rightCount_;
        saved.pressure = prevPressure_;
        saved.boundedPressure = boundedPressure_;
        saved.radius = radius_;
        saved.vector = toPoint(prevVector_);
        saved.leftTracker = toPoint(leftTracker_);
        saved.rightTracker = toPoint(rightTracker_);
        saved.sharp = prevSharp_;
    }
    for (; k < m; ++k) outlineSample(k, k == m - 1);
    finishOutline();
}

std::span<const Point> StrokeOutliner::extend(std::span<const InkPoint> points,
                                              const StrokeOutlineOptions& options) {
    const std::size_t n = points.size();
    if (n <= 2 || options.isComplete)
        return compute(points, options);  // two points are first made into five
    const auto sameBits = [](const InkPoint& a, const InkPoint& b) {
        return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
               std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y) &&
               a.pressure.has_value() == b.pressure.has_value() &&
               std::bit_cast<std::uint64_t>(a.pressure.value_or(0)) ==
                   std::bit_cast<std::uint64_t>(b.pressure.value_or(0));
    };
    const bool grew = progress_.input > 2 && n >= progress_.input && options == progress_.options &&
                      sameBits(points[progress_.input - 1], progress_.newest);
    if (!grew)
        progress_.input = 0;
    std::array<InkPoint, 5> few;
    Run(*this, points, few, options).extend();
    progress_.input = n;
    progress_.newest = points[n - 1];
    progress_.options = options;
    return {outline_.data(), outlineCount_};
}

void StrokeOutliner::growFor(std::size_t points, bool simulate) {
    const auto grown = [](std::size_t has, std::size_t needs) {
        return std::max(needs, has * 2);
    };
    const std::size_t maxSamples = points + 1;
    if (samples_.size() < maxSamples)
        samples_.resize(grown(samples_.size(), maxSamples));
    if (simulate && speeds_.size() < maxSamples)
        speeds_.resize(grown(speeds_.size(), maxSamples));
    const std::size_t sideCapacity = maxSamples * kMaxPointsPerSample;
    if (right_.size() < sideCapacity) {
        std::vector<Point> right(grown(right_.size(), sideCapacity));
        const std::size_t standing = progress_.input != 0 && progress_.outlined != 0 ? progress_.right : 0;
        std::copy(right_.end() - static_cast<std::ptrdiff_t>(standing), right_.end(),
                  right.end() - static_cast<std::ptrdiff_t>(standing));
        right_ = std::move(right);
    }
    const std::size_t outlineCapacity = 2 * sideCapacity + kEndCap.count + kStartCap.count;
    if (outline_.size() < outlineCapacity)
        outline_.resize(grown(outline_.size(), outlineCapacity));
}

std::vector<Point> strokeOutline(const QList<InkPoint>& points, const StrokeOutlineOptions& options) {
    StrokeOutliner outliner;
    const auto outline = outliner.compute(points, options);
    return {outline.begin(), outline.end()};
}

}  // namespace orvela::board
