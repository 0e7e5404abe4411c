/*
 * Pins the stroke outliner's geometry. The tests check that a tap becomes a round dot, that
 * repeated and evenly spaced points collapse as expected, that missing pressure reads as one half,
 * that a finished stroke ends on its last point, and how many points the turns and caps get. Two
 * pinned files hold the fixture stroke's points and the checksums of generated strokes; each test
 * compares its file with freshly computed text and rewrites the file first when
 * ORVELA_WRITE_FIXTURES is set. Drawing point by point with extend is checked bit for bit against
 * compute on every prefix. It is also checked to start again whenever the input does not go on
 * from the previous call.
 */
#include "app/board/stroke_outline.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <span>
#include <string>

namespace orvela::board {
namespace {

TEST(StrokeOutlineTest, ATapIsASmallRoundDot) {
    // Both pressure modes must give the same dot, and each assertion streams the mode so a failure
    // names it.
    for (const bool simulate : {true, false}) {
        const auto options = StrokeOutlineOptions::forStroke(simulate, true);
        StrokeOutliner outliner;
        const QList<InkPoint> tap = {{100, 200, 1.0}};
        const auto& outline = outliner.compute(tap, options);
        // A single tap yields two samples: the tap and its one-unit neighbour, which gives the dot
        // a direction for its caps.
        ASSERT_EQ(outliner.samples().size(), 2u) << simulate;
        // More than 40 points means the dot is traced as a curve rather than a few corners.
        ASSERT_GT(outline.size(), 40u);
        // Round: as wide as tall, about 0.6 × size around the tap and its one-unit neighbour.
        Rect box{1e9, 1e9, -1e9, -1e9};
        // The box starts inverted (left 1e9, right -1e9), so the first united point becomes the
        // whole box.
        for (const Point& p : outline) box = box.united({p.x, p.y, p.x, p.y});
        // Full pressure 1.0 is used, so r is the expected radius at full width.
        const double r = 0.6 * options.size;
        EXPECT_NEAR(box.width(), box.height(), 0.1 * r) << simulate;
        EXPECT_GT(box.width() / 2, 0.9 * r) << simulate;
        // The upper bound leaves 1.5 units of slack for the one-unit stretch toward the neighbour
        // sample, plus rounding.
        EXPECT_LT(box.width() / 2, r + 1.5) << simulate;
        // The centre must lie within 0.5 of 100.5, midway between the tap at 100 and its neighbour
        // at 101.
        EXPECT_LT(std::abs((box.left + box.right) / 2 - 100.5), 0.5) << simulate;
    }
}

TEST(StrokeOutlineTest, TwoEqualPointsBehaveLikeOne) {
    for (const bool closed : {true, false}) {
        const auto options = StrokeOutlineOptions::forStroke(true, closed);
        // A repeated identical point must add nothing, for both closed and open strokes.
        EXPECT_EQ(strokeOutline({{5, 5, 0.7}, {5, 5, 0.7}}, options), strokeOutline({{5, 5, 0.7}}, options));
    }
}

// The segment from (0,0) to (40,8) is subdivided into four equal steps, with linearly interpolated
// pressure 0.2, 0.4, 0.6, 0.8, 1.0. The outline must equal the one given those five points
// outright.
TEST(StrokeOutlineTest, TwoPointsBecomeFiveAlongTheSegment) {
    const auto options = StrokeOutlineOptions::forStroke(false, true);
    const QList<InkPoint> two = {{0, 0, 0.2}, {40, 8, 1.0}};
    const QList<InkPoint> five = {{0, 0, 0.2}, {10, 2, 0.4}, {20, 4, 0.6}, {30, 6, 0.8}, {40, 8, 1.0}};
    EXPECT_EQ(strokeOutline(two, options), strokeOutline(five, options));
    // With simulate off, a repeated last point is not merged away: it changes the outline.
    EXPECT_NE(strokeOutline(two, options), strokeOutline({{0, 0, 0.2}, {40, 8, 1.0}, {40, 8, 1.0}}, options));
}

TEST(StrokeOutlineTest, MissingPressureCountsAsHalf) {
    const auto options = StrokeOutlineOptions::forStroke(false, true);
    // An empty optional pressure ({}) must give exactly the outline of pressure 0.5.
    EXPECT_EQ(strokeOutline({{0, 0, {}}, {30, 0, {}}, {30, 30, {}}}, options),
              strokeOutline({{0, 0, 0.5}, {30, 0, 0.5}, {30, 30, 0.5}}, options));
}

TEST(StrokeOutlineTest, AFinishedStrokeEndsExactlyAtTheLastPoint) {
    QList<InkPoint> points;
    // Twenty points along a sine wave, x step 7.3, amplitude 30.
    for (int i = 0; i < 20; ++i) points.append({i * 7.3, std::sin(i * 0.4) * 30, 0.5});
    StrokeOutliner outliner;
    (void)outliner.compute(points, StrokeOutlineOptions::forStroke(true, true));
    const auto last = outliner.samples().back();
    // Exact equality, not a tolerance: the closed stroke's last sample is the input coordinate bit
    // for bit.
    EXPECT_EQ(last.x, points.back().x);
    EXPECT_EQ(last.y, points.back().y);

    // While drawing, the newest sample trails the pen by the blend.
    (void)outliner.compute(points, StrokeOutlineOptions::forStroke(true, false));
    // Open and simulated: the last sample lags behind the pen, so its x differs.
    EXPECT_NE(outliner.samples().back().x, points.back().x);
}

TEST(StrokeOutlineTest, AReversalGetsHalfCirclesOfFourteenPointsOnEachSide) {
    QList<InkPoint> points;
    for (int x = 0; x <= 100; x += 10) points.append({double(x), 0, 0.5});
    // Out from x=0 to 100 in steps of 10, then back to 0, which makes one reversal at x=100.
    for (int x = 90; x >= 0; x -= 10) points.append({double(x), 0, 0.5});
    StrokeOutliner outliner;
    const auto options = StrokeOutlineOptions::forStroke(false, true);
    const auto& outline = outliner.compute(points, options);
    // Constant pressure 0.5: every offset is exactly size / 2 from its sample.
    const double radius = options.size * 0.5;
    std::size_t turns = 0;
    const auto& samples = outliner.samples();
    // The first and last samples are skipped because their caps also put points at the radius.
    for (std::size_t i = 1; i + 1 < samples.size(); ++i) {
        const Point p{samples[i].x, samples[i].y};
        std::size_t around = 0;
        for (const Point& o : outline)
            if (std::abs(o.distanceTo(p) - radius) < 1e-9)
                ++around;
        // fourteen rotated points and the point toward the next direction, on each side
        if (around >= 30) {
            EXPECT_EQ(around, 30u) << i;
            ++turns;
        }
    }
    // Only the turning sample at x=100 qualifies.
    EXPECT_EQ(turns, 1u);
}

TEST(StrokeOutlineTest, CapPointCounts) {
    // A straight finished stroke of constant pressure: every outline point near an end lies at
    // the radius from that end: the 29-point end cap plus the last left and right points, and
    // the 13-point start cap plus the first left and right points.
    QList<InkPoint> points;
    // Thirty points 10 apart along x, so the last is at (290,0).
    for (int i = 0; i < 30; ++i) points.append({i * 10.0, 0, 0.5});
    const auto options = StrokeOutlineOptions::forStroke(false, true);
    const auto outline = strokeOutline(points, options);
    const double radius = options.size * 0.5;
    const auto around = [&](const Point& c) {
        return std::count_if(outline.begin(), outline.end(),
                             [&](const Point& o) { return std::abs(o.distanceTo(c) - radius) < 1e-9; });
    };
    // 29 cap points + 2 side points = 31 at the end; 13 + 2 = 15 at the start.
    EXPECT_EQ(around({290, 0}), 31);
    EXPECT_EQ(around({0, 0}), 15);
    // No points give an empty outline.
    EXPECT_TRUE(strokeOutline({}, options).empty());
}

// A fixed stroke with a turn, varying pressure and both pressure modes, pinned point by point.
QList<InkPoint> fixtureStroke() {
    QList<InkPoint> points;
    for (int i = 0; i < 60; ++i) {
        // The step is 0.15 rad, so 60 points cover about 8.85 rad, more than a full turn of an
        // ellipse whose radii grow by 2 and 1.5 per point. Pressure rises from 0.3 to 0.89.
        const double t = i * 0.15;
        points.append(
            {200 + std::cos(t) * (20 + i * 2.0), 150 + std::sin(t) * (20 + i * 1.5), 0.3 + 0.01 * i});
    }
    // Twelve steps left by 8 at pressure 0.9, with y climbing by 0, 1 or 2 each step.
    for (int i = 0; i < 12; ++i) points.append({points.back().x - 8, points.back().y + (i % 3), 0.9});
    // Twelve steps back right by 9 at pressure 0.6, which turns the stroke around.
    for (int i = 0; i < 12; ++i) points.append({points.back().x + 9, points.back().y, 0.6});
    return points;
}

// Builds the pinned text: a header per mode pair, then every point printed with %.17g. That format
// round-trips a double, so equal text means equal bits.
std::string fixtureText() {
    std::string text;
    char line[96];
    for (const bool simulate : {true, false}) {
        for (const bool closed : {false, true}) {
            const auto outline =
                strokeOutline(fixtureStroke(), StrokeOutlineOptions::forStroke(simulate, closed));
            std::snprintf(line, sizeof line, "simulate=%d closed=%d count=%zu\n", simulate, closed,
                          outline.size());
            text += line;
            for (const Point& p : outline) {
                // Two %.17g values of at most about 24 characters each fit in 96 bytes.
                std::snprintf(line, sizeof line, "%.17g %.17g\n", p.x, p.y);
                text += line;
            }
        }
    }
    return text;
}

TEST(StrokeOutlineTest, MatchesThePinnedOutlineOfAFixedStroke) {
    const QString path = QStringLiteral(ORVELA_BOARD_FIXTURES "/stroke_outline.txt");
    // With the variable set, the file is rewritten from current output before the comparison,
    // which then passes. This is how the pinned outline is updated on purpose.
    if (qEnvironmentVariableIsSet("ORVELA_WRITE_FIXTURES")) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromStdString(fixtureText()));
    }
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString();
    // The whole text is compared, so any changed count or coordinate fails.
    EXPECT_EQ(in.readAll().toStdString(), fixtureText());
}

// Strokes of every length class and kind the board can meet, for the checksums below: random
// walks, repeated points, back-and-forth runs, steps below the minimum spacing, missing
// pressures and coordinates that are huge or not finite.
QList<InkPoint> generatedStroke(int kind, int count, std::mt19937& random) {
    // step gives moves of up to ±6 units; unit draws pressures in [0,1).
    std::uniform_real_distribution<double> step(-6, 6);
    std::uniform_real_distribution<double> unit(0, 1);
    QList<InkPoint> points;
    double x = 400, y = 300;
    for (int i = 0; i < count; ++i) {
        // Pressure is drawn before the switch, and some kinds then overwrite or reset it.
        std::optional<double> pressure = unit(random);
        switch (kind) {
            case 0:  // a random walk
                x += step(random);
                y += step(random);
                break;
            case 1:  // every point twice, some three times
                if (i % 2 == 0 || i % 7 == 0) {
                    x += step(random);
                    y += step(random);
                } else {
                    // A repeated point also copies the previous pressure, so the repeat is an
                    // exact duplicate.
                    pressure = points.isEmpty() ? pressure : points.back().pressure;
                }
                break;
            case 2:  // back and forth along a line
                // The direction flips every five points: i 0–4 move right by 9, i 5–9 move left,
                // and so on.
                x += (i / 5) % 2 == 0 ? 9 : -9;
                y += step(random) * 0.1;
                break;
            case 3:  // tiny steps, now and then without pressure
                // Steps of at most 0.3 units in each axis.
                x += step(random) * 0.05;
                y += step(random) * 0.05;
                if (i % 3 == 0)
                    pressure.reset();
                break;
            default: {  // huge and non-finite coordinates among ordinary ones
                x += step(random);
                y += step(random);
                const double odd[] = {std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(), -1e308, 1e301};
                // At i = 1, 5, 9, 13 the x is replaced by NaN, infinity, -1e308 and 1e301 in turn.
                // The walk still advances, and continue skips the ordinary point so the odd one
                // takes its place.
                if (i % 4 == 1) {
                    points.append({odd[(i / 4) % 4], y, pressure});
                    continue;
                }
                // For i%9 == 2 the y is replaced in the same order. Where both rules match, the x
                // rule wins because it runs first.
                if (i % 9 == 2) {
                    points.append({x, odd[(i / 9) % 4], pressure});
                    continue;
                }
            }
        }
        points.append({x, y, pressure});
    }
    return points;
}

std::string checksumText() {
    // A single generator seeded 2024 feeds every stroke, so each stroke depends on all earlier
    // ones. Changing a count or the loop order changes every later checksum.
    std::mt19937 random(2024);
    std::string text;
    char line[160];
    StrokeOutliner outliner;  // one outliner for all: its reused buffers must not leak between runs
    for (const int count : {0, 1, 2, 3, 4, 5, 8, 13, 40, 200, 1000}) {
        for (int kind = 0; kind < 5; ++kind) {
            const QList<InkPoint> points = generatedStroke(kind, count, random);
            for (const bool simulate : {true, false}) {
                for (const bool closed : {false, true}) {
                    const auto outline =
                        outliner.compute(points, StrokeOutlineOptions::forStroke(simulate, closed));
                    // The hash covers the printed text, so NaN normalisation and the 17-digit
                    // format are part of what is pinned.
                    QCryptographicHash hash(QCryptographicHash::Sha256);
                    for (const Point& p : outline) {
                        // Not a number is one value here: its sign bit is the compiler's choice.
                        std::snprintf(line, sizeof line, "%.17g %.17g\n", std::isnan(p.x) ? NAN : p.x,
                                      std::isnan(p.y) ? NAN : p.y);
                        hash.addData(QByteArrayView(line));
                    }
                    std::snprintf(line, sizeof line, "count=%d kind=%d simulate=%d closed=%d points=%zu %s\n",
                                  count, kind, simulate, closed, outline.size(),
                                  hash.result().toHex().left(16).constData());
                    text += line;
                }
            }
        }
    }
    return text;
}

// Any change to the arithmetic shows here: the outlines of 220 strokes, to the last bit.
TEST(StrokeOutlineTest, MatchesThePinnedChecksumsOfGeneratedStrokes) {
    const QString path = QStringLiteral(ORVELA_BOARD_FIXTURES "/stroke_outline_checksums.txt");
    if (qEnvironmentVariableIsSet("ORVELA_WRITE_FIXTURES")) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromStdString(checksumText()));
    }
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString();
    // The comparison is line by line, so a failure names the stroke that changed. The size
    // assertion comes first so indexing stays in range.
    const QList<QByteArray> expected = in.readAll().split('\n');
    const QList<QByteArray> actual = QByteArray::fromStdString(checksumText()).split('\n');
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) EXPECT_EQ(actual[i], expected[i]);
}

// Bit for bit (not a number is one value, as above): a drawn outline must not differ by one
// rounding.
bool sameBits(std::span<const Point> a, std::span<const Point> b) {
    // Comparing bit patterns tells -0.0 from 0.0, which == would call equal. Any two NaNs count as
    // equal whatever their payload.
    const auto same = [](double u, double v) {
        return (std::isnan(u) && std::isnan(v)) ||
               std::bit_cast<std::uint64_t>(u) == std::bit_cast<std::uint64_t>(v);
    };
    // The four-iterator std::equal also fails on different lengths.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](const Point& p, const Point& q) { return same(p.x, q.x) && same(p.y, q.y); });
}

// Strokes as a child draws them, for drawing point by point.
std::map<std::string, QList<InkPoint>> drawnStrokes() {
    // std::map orders the strokes by name, so they run alphabetically.
    std::map<std::string, QList<InkPoint>> strokes;
    strokes["three points"] = {{10, 10, 0.5}, {14, 11, 0.6}, {19, 13, 0.7}};
    strokes["pressure changes"] = fixtureStroke();
    QList<InkPoint> reversals;
    for (int x = 0; x <= 100; x += 10) reversals.append({double(x), 0, 0.5});
    for (int x = 90; x >= 0; x -= 10) reversals.append({double(x), 0, 0.5});
    for (int y = 10; y <= 60; y += 10) reversals.append({0, double(y), 0.5});
    strokes["sharp turns"] = reversals;
    QList<InkPoint> zigzag;
    for (int i = 0; i < 40; ++i) zigzag.append({i * 6.0, i % 4 < 2 ? 0.0 : 12.0, 0.3 + (i % 5) * 0.15});
    strokes["zigzag"] = zigzag;
    QList<InkPoint> dot = {{200, 200, 0.5}, {206, 203, 0.6}, {212, 205, 0.7}, {215, 206, 0.7}};
    // The pen rests: fifteen repeats of the last point.
    for (int i = 0; i < 15; ++i) dot.append({215, 206, 0.7});  // the pen rests: the stroke ends in a dot
    strokes["ending in a dot"] = dot;
    strokes["a dot"] = {{50, 50, 1.0}, {50, 50, 1.0}, {50, 50, 1.0}, {50, 50, 1.0}};
    QList<InkPoint> creeping;  // below the minimum length for a while
    // Steps of about 0.22 units with no pressure.
    for (int i = 0; i < 30; ++i) creeping.append({100 + i * 0.2, 100 + i * 0.1, {}});
    strokes["creeping start"] = creeping;
    // Seed 7; the five generated strokes draw from it in this order.
    std::mt19937 random(7);
    strokes["long"] = generatedStroke(0, 1500, random);
    strokes["repeated points"] = generatedStroke(1, 120, random);
    strokes["back and forth"] = generatedStroke(2, 120, random);
    strokes["tiny steps"] = generatedStroke(3, 120, random);
    strokes["huge and not finite"] = generatedStroke(4, 120, random);
    return strokes;
}

// For every prefix, extend on a long-lived outliner must match compute bit for bit, and so must
// the sample counts. The stroke is then finished with closed options.
TEST(StrokeOutlineTest, DrawingPointByPointGivesTheOutlineOfEveryPrefix) {
    for (const auto& [name, points] : drawnStrokes()) {
        for (const bool simulate : {true, false}) {
            const auto open = StrokeOutlineOptions::forStroke(simulate, false);
            StrokeOutliner drawn, fromScratch;
            for (qsizetype k = 1; k <= points.size(); ++k) {
                const std::span<const InkPoint> prefix(points.constData(), static_cast<std::size_t>(k));
                // The prefix grows by one point each round, so extend can go on from what it saw
                // before.
                const auto outline = drawn.extend(prefix, open);
                // ASSERT stops at the first differing prefix instead of reporting every later one.
                ASSERT_TRUE(sameBits(outline, fromScratch.compute(prefix, open)))
                    << name << " simulate=" << simulate << " points=" << k;
                ASSERT_EQ(drawn.samples().size(), fromScratch.samples().size()) << name << k;
            }
            // Finished: the whole stroke's outline, as a finished stroke always had it.
            EXPECT_TRUE(sameBits(drawn.extend(points, StrokeOutlineOptions::forStroke(simulate, true)),
                                 strokeOutline(points, StrokeOutlineOptions::forStroke(simulate, true))))
                << name << " simulate=" << simulate;
        }
    }
}

// Each case leaves extend with state from one input, then gives it an input that does not continue
// it. The result must equal a fresh outliner's compute.
TEST(StrokeOutlineTest, DrawingStartsAgainOnInputThatDoesNotGoOn) {
    std::mt19937 random(3);
    // Drawn one after the other from the same generator, so b differs from a from its first point
    // on.
    const QList<InkPoint> a = generatedStroke(0, 80, random), b = generatedStroke(0, 80, random);
    const auto options = StrokeOutlineOptions::forStroke(true, false);
    // Spans over the first count points; a and b outlive every span.
    const auto first = [](const QList<InkPoint>& points, std::size_t count) {
        return std::span<const InkPoint>(points.constData(), count);
    };
    const struct {
        const char* what;
        std::span<const InkPoint> before, after;
        StrokeOutlineOptions afterOptions;
    } cases[] = {
        {"another stroke, longer", first(a, 40), first(b, 60), options},
        {"fewer points", first(a, 60), first(a, 30), options},
        {"the newest point changed", first(a, 40), first(b, 40), options},
        {"other options", first(a, 40), first(a, 50), StrokeOutlineOptions::forStroke(false, false)},
    };
    for (const auto& c : cases) {
        StrokeOutliner outliner;
        // Builds the state one point at a time, as drawing does.
        for (std::size_t k = 1; k <= c.before.size(); ++k) (void)outliner.extend(c.before.first(k), options);
        EXPECT_TRUE(sameBits(outliner.extend(c.after, c.afterOptions),
                             StrokeOutliner().compute(c.after, c.afterOptions)))
            << c.what;
    }
    // A from-scratch outline in between leaves nothing to go on from.
    StrokeOutliner outliner;
    (void)outliner.extend(first(a, 50), options);
    (void)outliner.compute(first(b, 20), options);
    EXPECT_TRUE(
        sameBits(outliner.extend(first(a, 51), options), StrokeOutliner().compute(first(a, 51), options)));
}

}  // namespace
}  // namespace orvela::board
