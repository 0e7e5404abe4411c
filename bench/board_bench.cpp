// The board's hot paths: the stroke outline (run on every pointer move) and whole-snapshot
// encoding and decoding, each beside the plain nlohmann work on the same JSON text.
#include "app/board/element_drawing.h"
#include "app/board/snapshot_format.h"
#include "app/board/stroke_outline.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <random>
#include <string_view>

namespace {

using namespace orvela::board;

// This builds a fixed test stroke. x steps 1.7 per point plus a sine of ±40, y swings ±60 around
// 300, and pressure runs from 0.1 to 0.7. Point 0 is (100, 360, 0.4).
QList<InkPoint> wavyStroke(int count) {
    QList<InkPoint> points;
    points.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double t = i * 0.05;
        points.append(
            {100 + i * 1.7 + std::sin(t * 3) * 40, 300 + std::cos(t * 2) * 60, 0.4 + 0.3 * std::sin(t)});
    }
    return points;
}

void BM_StrokeOutline(benchmark::State& state) {
    const auto points = wavyStroke(static_cast<int>(state.range(0)));
    const auto options = StrokeOutlineOptions::forStroke(true, false);
    StrokeOutliner outliner;
    for (auto _ : state) benchmark::DoNotOptimize(outliner.compute(points, options).data());
    // The point count is recorded so that Complexity(oN) can fit a curve over the runs from 125 to
    // 2000 points.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_StrokeOutline)->Arg(125)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Complexity(benchmark::oN);

void BM_StrokeOutlineAndPath(benchmark::State& state) {
    const auto points = wavyStroke(static_cast<int>(state.range(0)));
    const auto options = StrokeOutlineOptions::forStroke(true, false);
    StrokeOutliner outliner;
    // This adds the conversion of the outline to a path, so the difference from BM_StrokeOutline
    // at 500 points is the path's cost.
    for (auto _ : state) benchmark::DoNotOptimize(strokeOutlinePath(outliner.compute(points, options)));
}
BENCHMARK(BM_StrokeOutlineAndPath)->Arg(500);

// A stroke being drawn: its first 1, 2, … n points in turn, the outline brought up to date after
// each, as the board does on every pointer move. One iteration is the whole stroke.
std::span<const InkPoint> firstPoints(const QList<InkPoint>& points, qsizetype count) {
    // The span views the first count points in place and copies nothing. It holds only while
    // points lives unchanged, and count must not exceed its size.
    return {points.constData(), static_cast<std::size_t>(count)};
}

// Each outline computed again from the first point.
void BM_StrokeDrawnFromScratch(benchmark::State& state) {
    const auto points = wavyStroke(static_cast<int>(state.range(0)));
    const auto options = StrokeOutlineOptions::forStroke(true, false);
    StrokeOutliner outliner;
    for (auto _ : state) {
        // k runs from 1 to n, so a 500-point stroke computes 500 outlines over 1 + 2 + … + 500 =
        // 125,250 input points in each iteration.
        for (qsizetype k = 1; k <= points.size(); ++k)
            benchmark::DoNotOptimize(outliner.compute(firstPoints(points, k), options).data());
    }
}
BENCHMARK(BM_StrokeDrawnFromScratch)->Arg(500)->Unit(benchmark::kMicrosecond);

// Each outline brought up to date from the last: what the board does.
void BM_StrokeDrawn(benchmark::State& state) {
    const auto points = wavyStroke(static_cast<int>(state.range(0)));
    const auto options = StrokeOutlineOptions::forStroke(true, false);
    StrokeOutliner outliner;
    for (auto _ : state) {
        for (qsizetype k = 1; k <= points.size(); ++k)
            benchmark::DoNotOptimize(outliner.extend(firstPoints(points, k), options).data());
    }
}
BENCHMARK(BM_StrokeDrawn)->Arg(500)->Unit(benchmark::kMicrosecond);

// A board of 10,000 elements, mostly strokes of 30 points, as a long lesson produces.
QList<SketchElement> bigBoard() {
    // Seed 7 makes the board identical on every run, so encode and decode figures are comparable
    // between runs.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coord(0, 4000);
    std::uniform_real_distribution<double> unit(0, 1);
    QList<SketchElement> elements;
    for (int i = 0; i < 10000; ++i) {
        const Point a{coord(random), coord(random)};
        const Point b{coord(random), coord(random)};
        // The value of i % 10 picks the kind: 0 is a line (dashed when i % 20 == 0), 1 a circle, 2
        // an eraser, 3 an image when i % 30 == 3 and otherwise a rectangle, and 4 to 9 a stroke.
        // That gives 6,000 strokes, 1,000 each of lines, circles and erasers, 334 images and 666
        // rectangles.
        switch (i % 10) {
            case 0:
                elements.append(LineElement{.closed = true, .dashed = i % 20 == 0, .start = a, .end = b});
                break;
            case 1:
                elements.append(CircleElement{.closed = true, .center = a, .end = b});
                break;
            case 2:
                elements.append(EraserElement{.closed = true, .points = {a, b, a + Point{3, 4}}});
                break;
            case 3:
                elements.append(i % 30 == 3
                                    ? SketchElement(ImageElement{.closed = true,
                                                                 .dstRect = QRectF(a.x, a.y, 300.5, 200.25),
                                                                 .fileName = "1765800000000_123456.png"})
                                    : SketchElement(RectBoundsShapeElement{
                                          .closed = true, .leftTop = a, .rightBottom = b}));
                break;
            default: {
                StrokeElement s{.closed = true, .simulatePressure = true};
                for (int k = 0; k < 30; ++k)
                    s.points.append({a.x + k * unit(random), a.y + k * unit(random), 1.0});
                elements.append(s);
            }
        }
    }
    return elements;
}

const QList<SketchElement>& board() {
    // The board is built once, on its first call, and is shared by every benchmark after that.
    static const QList<SketchElement> elements = bigBoard();
    return elements;
}

const std::string& boardText() {
    // value() assumes encoding succeeds. This text is the decoders' input and the byte count
    // behind each SetBytesProcessed.
    static const std::string text = encodeSnapshot(board()).value();
    return text;
}

void BM_SnapshotEncode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(encodeSnapshot(board()).value().size());
    // Throughput counts the encoded text's size for each iteration, so this row compares directly
    // with the nlohmann rows.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * boardText().size()));
}
BENCHMARK(BM_SnapshotEncode)->Unit(benchmark::kMillisecond);

void BM_NlohmannDumpOnly(benchmark::State& state) {
    // Parsing happens once, outside the loop, so only dump is timed, as the baseline for
    // BM_SnapshotEncode.
    const auto json = nlohmann::ordered_json::parse(boardText());
    for (auto _ : state) benchmark::DoNotOptimize(json.dump().size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * boardText().size()));
}
BENCHMARK(BM_NlohmannDumpOnly)->Unit(benchmark::kMillisecond);

void BM_SnapshotDecode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(decodeSnapshot(boardText()).value().size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * boardText().size()));
}
BENCHMARK(BM_SnapshotDecode)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseOnly(benchmark::State& state) {
    // This is a plain parse of the same text, as the baseline for BM_SnapshotDecode.
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(boardText()).size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * boardText().size()));
}
BENCHMARK(BM_NlohmannParseOnly)->Unit(benchmark::kMillisecond);

// Writes the 500-point stroke of BM_StrokeOutline, its options and its outline as JSON, for
// bench/outline_vs_perfect_freehand.sh to run the same stroke elsewhere.
int exportStroke(const std::string& path) {
    const auto points = wavyStroke(500);
    const auto options = StrokeOutlineOptions::forStroke(true, false);
    nlohmann::ordered_json stroke;
    // thinning, smoothing and streamline are written as fixed numbers, not read from options.
    stroke["options"] = {{"size", options.size},
                         {"thinning", 0.2},
                         {"smoothing", 0.5},
                         {"streamline", 0.5},
                         {"simulatePressure", options.simulatePressure},
                         {"last", options.isComplete}};
    auto& input = stroke["points"] = nlohmann::ordered_json::array();
    for (const InkPoint& p : points) input.push_back({p.x, p.y, p.pressureOr(0.5)});
    auto& outline = stroke["outline"] = nlohmann::ordered_json::array();
    // The reference outline comes from the free function strokeOutline rather than from
    // StrokeOutliner, for the same points and options.
    for (const Point& p : strokeOutline(points, options)) outline.push_back({p.x, p.y});
    std::ofstream out(path);
    out << stroke.dump() << '\n';
    // The exit status is 1 when the stream is in a failed state after writing.
    return out.good() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr std::string_view exportFlag = "--export-stroke=";
    // The export flag is searched for before benchmark::Initialize, since the
    // unrecognised-argument check below would otherwise end the run. The first argument with this
    // prefix exports and exits, and no benchmark runs.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with(exportFlag))
            return exportStroke(std::string(argument.substr(exportFlag.size())));
    }
    benchmark::Initialize(&argc, argv);
    // Flags the library does not know end the run with status 1 rather than being ignored.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
