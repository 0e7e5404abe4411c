// The memory a board takes for its tiles, before and after tiles followed the ink and were
// rasterised only where shown: bytes of tile images and the growth of resident memory, for the
// crafted snapshot (one two-point stroke from (0, 0) to (16000, 65000)), for 5,000 ordinary
// strokes and for 500 long diagonal strokes, at pixel ratios 1 and 2.
//
// "before" loads the same elements into a board and adds the images of the earlier policy: every
// tile a stroke's bounds span (lines and circles: every tile their overlap test accepts) got one
// when the element was finished. They are allocated for real unless they would pass 2 GiB; then
// the bytes are computed and rss_MiB reads -1. "after" is the board itself: the elements loaded,
// then one frame of the first screen painted, as at the start of a lesson. rss_MiB is the growth
// of resident memory over the case (large allocations are mapped and given back on release, so
// one case does not lend memory to the next).
//
//   cmake --build --preset release --target board_memory_bench
//   QT_QPA_PLATFORM=offscreen build/release/bench/board_memory_bench
#include "app/board/board_controller.h"
#include "app/board/board_painter.h"
#include "app/board/element_drawing.h"

#include "board_workload.h"

#include <QCoroTask>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <utility>

using namespace orvela;
using namespace orvela::board;
using orvela::board::bench::scribble;

namespace {

constexpr QSize kView(1280, 720);
constexpr std::size_t kBeforeAllocationCap = std::size_t{2} << 30;

bench::NoPictures kNoPictures;

double residentMiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1
               ? fields[1].toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0)
               : -1;
}

// From near the strip's top left to near its bottom right, a point every 8 units.
StrokeElement diagonal(std::mt19937& random) {
    std::uniform_real_distribution<double> jitter(0, 200);
    const Point from{jitter(random), jitter(random)};
    const Point to{kView.width() - jitter(random),
                   kView.height() * BoardController::kStripScreens - jitter(random)};
    const int points = static_cast<int>(from.distanceTo(to) / 8);
    StrokeElement stroke{.closed = true, .simulatePressure = true};
    for (int i = 0; i <= points; ++i) {
        const double t = static_cast<double>(i) / points;
        stroke.points.append(InkPoint{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, 1.0});
    }
    return stroke;
}

enum Case { crafted, ordinary, diagonals };

QList<SketchElement> elementsOf(Case c) {
    std::mt19937 random(7);
    QList<SketchElement> elements;
    const QRectF strip(0, 0, kView.width(), kView.height() * BoardController::kStripScreens);
    switch (c) {
        case crafted:
            elements.append(StrokeElement{
                .closed = true, .simulatePressure = true, .points = {{0, 0, 1.0}, {16000, 65000, 1.0}}});
            break;
        case ordinary:
            for (int i = 0; i < 5000; ++i) elements.append(scribble(random, strip, 40));
            break;
        case diagonals:
            for (int i = 0; i < 500; ++i) elements.append(diagonal(random));
            break;
    }
    return elements;
}

const char* nameOf(Case c) {
    switch (c) {
        case crafted:
            return "crafted";
        case ordinary:
            return "5000_ordinary";
        case diagonals:
            return "500_diagonals";
    }
    return "";
}

// The tiles the earlier policy gave an image: the bounds' tile range, filtered by the overlap
// test of that time (for strokes, the bounds alone).
void addTilesBefore(const SketchElement& element, std::set<std::pair<int, int>>& keys) {
    const Rect b = element.bounds();
    const int c0 = tileIndex(std::floor(b.left / kTileSize)), c1 = tileIndex(std::ceil(b.right / kTileSize));
    const int r0 = tileIndex(std::floor(b.top / kTileSize)), r1 = tileIndex(std::ceil(b.bottom / kTileSize));
    for (int row = r0; row < r1; ++row) {
        for (int column = c0; column < c1; ++column) {
            const Rect tile{column * kTileSize, row * kTileSize, (column + 1) * kTileSize,
                            (row + 1) * kTileSize};
            bool hit = false;
            if (const auto* line = element.as<LineElement>()) {
                hit = lineOverlaps(*line, tile);
            } else if (const auto* circle = element.as<CircleElement>()) {
                hit = circleOverlaps(*circle, tile);
            } else {
                hit = strokeOverlaps(b, tile);
            }
            if (hit)
                keys.emplace(column, row);
        }
    }
}

void BM_TileMemoryBefore(benchmark::State& state) {
    const Case c = static_cast<Case>(state.range(0));
    const double ratio = state.range(1) / 10.0;
    const BoardTile probe({}, ratio);
    const QList<SketchElement> elements = elementsOf(c);
    std::size_t tiles = 0;
    const double start = residentMiB();
    BoardController board(kNoPictures);
    board.setViewportSize(QSizeF(kView));
    board.setPixelRatio(ratio);
    auto task = board.load(elements);
    QCoro::waitFor(task);
    for (auto _ : state) {
        // Every element here is a stroke, so all share one layer and its tiles.
        std::set<std::pair<int, int>> keys;
        for (const SketchElement& e : elements) addTilesBefore(e, keys);
        tiles = keys.size();
    }
    const std::size_t bytes = tiles * probe.imageBytes();
    double rss = -1;
    if (bytes <= kBeforeAllocationCap) {
        std::vector<QImage> images;
        images.reserve(tiles);
        for (std::size_t i = 0; i < tiles; ++i) {
            images.emplace_back(probe.imageSize(), probe.imageSize(), QImage::Format_ARGB32_Premultiplied);
            images.back().fill(Qt::transparent);
        }
        rss = residentMiB() - start;
    }
    state.counters["tiles"] = static_cast<double>(tiles);
    state.counters["tile_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["rss_MiB"] = rss;
}

void BM_TileMemoryAfter(benchmark::State& state) {
    const Case c = static_cast<Case>(state.range(0));
    const double ratio = state.range(1) / 10.0;
    const QList<SketchElement> elements = elementsOf(c);
    std::size_t tiles = 0, bytes = 0;
    double rss = 0;
    for (auto _ : state) {
        const double start = residentMiB();
        BoardController board(kNoPictures);
        board.setViewportSize(QSizeF(kView));
        board.setPixelRatio(ratio);
        auto task = board.load(elements);
        QCoro::waitFor(task);
        QImage target(kView * ratio, QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(ratio);
        {
            QPainter painter(&target);
            board.painter().paint(painter, QSizeF(kView));
        }
        tiles = 0;
        for (const BoardLayer& layer : board.layers()) {
            if (const auto* tiled = dynamic_cast<const TiledLayer*>(&layer))
                for (const auto& [key, tile] : tiled->tiles()) tiles += tile.hasImage() ? 1 : 0;
        }
        bytes = board.tileBudget().used();
        rss = residentMiB() - start;
    }
    state.counters["tiles"] = static_cast<double>(tiles);
    state.counters["tile_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["rss_MiB"] = rss;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // A fixed threshold: freed tile images go back to the system instead of staying in the heap.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    // Before and after side by side, for each case and ratio.
    for (const Case c : {crafted, ordinary, diagonals}) {
        for (const int ratio10 : {10, 20}) {
            const std::string suffix = std::string("/") + nameOf(c) + "/ratio10:" + std::to_string(ratio10);
            for (const auto& [name, run] :
                 {std::pair{"before", &BM_TileMemoryBefore}, std::pair{"after", &BM_TileMemoryAfter}}) {
                benchmark::RegisterBenchmark((std::string("BM_TileMemory/") + name + suffix).c_str(), run)
                    ->Args({c, ratio10})
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
