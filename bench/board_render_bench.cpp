// What a frame of the board costs with few and many strokes (as the view paints it, from the
// composite, and layer by layer), against redrawing the strokes from their geometry; one pointer
// move of a long stroke being drawn; loading a board of long strokes; the PNG capture of a full
// board against PNG encoding alone; and the tile memory of a full board.
#include "app/board/board_controller.h"
#include "app/board/board_export.h"
#include "app/board/board_painter.h"

#include "board_workload.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <random>

using namespace orvela;
using namespace orvela::board;
using orvela::board::bench::scribble;

namespace {

constexpr QSize kView(1280, 720);

bench::NoPictures kNoPictures;

// Loads synchronously: nothing in these boards awaits a picture.
void load(BoardController& board, QList<SketchElement> elements) {
    auto task = board.load(std::move(elements));
    QCoro::waitFor(task);
}

// `strokes` finished strokes; the first screen is always covered, the rest spread down the strip.
std::unique_ptr<BoardController> boardWith(int strokes, double ratio) {
    auto board = std::make_unique<BoardController>(kNoPictures);
    board->setViewportSize(QSizeF(kView));
    board->setPixelRatio(ratio);
    board->setEnabled(true);
    std::mt19937 random(7);
    const QRectF firstScreen(0, 0, kView.width(), kView.height());
    const QRectF strip(0, 0, kView.width(), kView.height() * BoardController::kStripScreens);
    QList<SketchElement> elements;
    for (int i = 0; i < strokes; ++i) elements.append(scribble(random, i < 50 ? firstScreen : strip, 40));
    load(*board, elements);
    return board;
}

QImage canvas(double ratio) {
    QImage image(kView * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    return image;
}

// As the view paints: the finished content from the composite.
void paintFrame(BoardController& board, QImage& target, PaintSource source = PaintSource::composite) {
    QPainter painter(&target);
    board.painter(source).paint(painter, QSizeF(kView));
}

void BM_PaintFrame(benchmark::State& state) {
    const double ratio = state.range(1) / 10.0;
    auto board = boardWith(static_cast<int>(state.range(0)), ratio);
    QImage target = canvas(ratio);
    for (auto _ : state) paintFrame(*board, target);
    state.counters["layers"] = static_cast<double>(board->layers().size());
}
BENCHMARK(BM_PaintFrame)
    ->ArgsProduct({{50, 5000}, {10, 20}})
    ->ArgNames({"strokes", "ratio10"})
    ->Unit(benchmark::kMicrosecond);

// The same frames without the composite: every visible tile of every layer blended over the paper.
void BM_PaintFrameLayerByLayer(benchmark::State& state) {
    const double ratio = state.range(1) / 10.0;
    auto board = boardWith(static_cast<int>(state.range(0)), ratio);
    QImage target = canvas(ratio);
    for (auto _ : state) paintFrame(*board, target, PaintSource::layers);
}
BENCHMARK(BM_PaintFrameLayerByLayer)
    ->ArgsProduct({{50, 5000}, {10, 20}})
    ->ArgNames({"strokes", "ratio10"})
    ->Unit(benchmark::kMicrosecond);

// The same frame drawn the slow way: every stroke's outline path filled again.
void BM_RedrawFromGeometry(benchmark::State& state) {
    auto board = boardWith(static_cast<int>(state.range(0)), 1.0);
    QImage target = canvas(1.0);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.fillRect(QRect(QPoint(0, 0), kView), board->backgroundColor());
        painter.setClipRect(QRect(QPoint(0, 0), kView));
        for (const BoardLayer& layer : board->layers()) {
            for (const auto& runtime : layer.runtimes()) runtime->draw(painter);
        }
    }
}
BENCHMARK(BM_RedrawFromGeometry)->Arg(5000)->ArgName("strokes")->Unit(benchmark::kMicrosecond);

// One pointer move of a stroke of about 1,000 points being drawn over 50 finished ones:
// the outline is brought up to date and its path built, then the frame is painted with the
// open stroke on top.
void BM_LiveMove(benchmark::State& state) {
    const double ratio = state.range(0) / 10.0;
    const bool paint = state.range(1) != 0;
    auto board = boardWith(50, ratio);
    QImage target = canvas(ratio);
    std::mt19937 random(11);
    const StrokeElement path = scribble(random, QRectF(100, 100, 1000, 500), 1000 + 400);
    board->onPointerDown(BoardPointerEvent{.pointer = 1, .position = path.points[0].point().toQPointF()});
    for (int i = 1; i < 1000; ++i) {
        board->onPointerMove(BoardPointerEvent{.pointer = 1, .position = path.points[i].point().toQPointF()});
    }
    int next = 1000;
    for (auto _ : state) {
        board->onPointerMove(
            BoardPointerEvent{.pointer = 1, .position = path.points[next++].point().toQPointF()});
        if (paint)
            paintFrame(*board, target);
    }
}
// paint:0 is the move alone (the outline and path), for comparison.
BENCHMARK(BM_LiveMove)
    ->ArgsProduct({{10, 20}, {1, 0}})
    ->ArgNames({"ratio10", "paint"})
    ->Iterations(400)
    ->Unit(benchmark::kMicrosecond);

// Loading a board of 500 long strokes (300 points each, wandering over the whole strip): each
// stroke's outline, and the tiles its ink reaches, found by testing blocks of tiles against it.
void BM_LoadLongStrokes(benchmark::State& state) {
    std::mt19937 random(5);
    const QRectF strip(0, 0, kView.width(), kView.height() * BoardController::kStripScreens);
    QList<SketchElement> elements;
    for (int i = 0; i < 500; ++i) elements.append(scribble(random, strip, 300));
    for (auto _ : state) {
        BoardController board(kNoPictures);
        board.setViewportSize(QSizeF(kView));
        board.setEnabled(true);
        load(board, elements);
        benchmark::DoNotOptimize(board.layers().size());
    }
}
BENCHMARK(BM_LoadLongStrokes)->Unit(benchmark::kMillisecond);

// A full eight-screen board: what the UI thread does, the whole capture, and PNG alone.
std::unique_ptr<BoardController>& fullBoard() {
    static std::unique_ptr<BoardController> board = boardWith(3000, 1.0);
    return board;
}

void BM_CaptureUiThreadPart(benchmark::State& state) {
    auto& board = *fullBoard();
    for (auto _ : state) {
        auto capture = board.prepareCapture();
        benchmark::DoNotOptimize(capture);
    }
}
BENCHMARK(BM_CaptureUiThreadPart)->Unit(benchmark::kMillisecond);

void BM_CaptureWhole(benchmark::State& state) {
    auto& board = *fullBoard();
    for (auto _ : state) {
        auto capture = board.prepareCapture();
        const QByteArray png = encodePng(rasterise(*capture));
        benchmark::DoNotOptimize(png.data());
        state.counters["width"] = capture->size.width();
        state.counters["height"] = capture->size.height();
    }
}
BENCHMARK(BM_CaptureWhole)->Unit(benchmark::kMillisecond);

void BM_EncodePngAlone(benchmark::State& state) {
    auto& board = *fullBoard();
    auto capture = board.prepareCapture();
    const QImage image = rasterise(*capture);
    for (auto _ : state) {
        const QByteArray png = encodePng(image);
        benchmark::DoNotOptimize(png.data());
    }
}
BENCHMARK(BM_EncodePngAlone)->Unit(benchmark::kMillisecond);

// Tile memory of a board whose every tile of the strip holds ink (one tiled layer) after one
// frame of the first screen (tiles are rasterised when first shown), and the composite's squares
// for one screen and its neighbours.
void BM_FullBoardTileBytes(benchmark::State& state) {
    const double ratio = state.range(0) / 10.0;
    auto board = boardWith(3000, ratio);
    QImage target = canvas(ratio);
    paintFrame(*board, target);
    std::size_t bytes = 0, tiles = 0;
    for (auto _ : state) {
        bytes = tiles = 0;
        for (const BoardLayer& layer : board->layers()) {
            if (const auto* tiled = dynamic_cast<const TiledLayer*>(&layer)) {
                for (const auto& [key, tile] : tiled->tiles()) {
                    if (!tile.hasImage())
                        continue;
                    ++tiles;
                    bytes += static_cast<std::size_t>(tile.image().sizeInBytes());
                }
            }
        }
    }
    state.counters["tiles"] = static_cast<double>(tiles);
    state.counters["MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["compositeSquares"] = static_cast<double>(board->composite().squareCount());
    state.counters["compositeMiB"] = static_cast<double>(board->composite().bytes()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_FullBoardTileBytes)->Arg(10)->Arg(20)->ArgName("ratio10")->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
