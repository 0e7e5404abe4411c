// One board frame with the blurred tool bar over it, for a board of 50 and of 5,000 strokes:
// the bar blurs only what lies behind it, so its cost must not grow with the board.
#include "app/board/board_toolbar.h"
#include "app/board/board_view.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace orvela::board;
using orvela::FormatFailure;
using orvela::makeError;
using orvela::Result;

class NoPictures final : public BoardPictureFiles {
public:
    [[nodiscard]] QString imagePath(const QString& name) const override { return name; }
    [[nodiscard]] QCoro::Task<Result<QImage>> loadImage(QString) override {
        co_return Result<QImage>::error(makeError<FormatFailure>(QStringLiteral("none")));
    }
};

void BM_FrameWithToolbar(benchmark::State& state) {
    NoPictures pictures;
    BoardController board(pictures);
    QWidget window;
    window.resize(1024, 640);
    auto* view = new BoardView(board, &window);
    view->setGeometry(0, 0, 1024, 640);
    auto* bar = new BoardToolbar(&window);
    bar->setBackdrop(view);
    bar->move(16, 24);
    board.setViewportSize({1024, 640});
    board.setEnabled(true);
    bar->sync(board);
    window.show();  // the backdrop is blurred only when the board is visible
    QApplication::processEvents();
    const int strokes = static_cast<int>(state.range(0));
    for (int s = 0; s < strokes; ++s) {
        board.onPointerDown({.pointer = 1, .position = QPointF(20 + (s * 37) % 980, 20 + (s * 53) % 600)});
        for (int i = 1; i < 8; ++i)
            board.onPointerMove(
                {.pointer = 1,
                 .position = QPointF(20 + (s * 37) % 980 + 4 * i, 20 + (s * 53) % 600 + 3 * i)});
        board.onPointerUp(
            {.pointer = 1, .position = QPointF(20 + (s * 37) % 980 + 28, 20 + (s * 53) % 600 + 21)});
    }
    QImage target(window.size(), QImage::Format_ARGB32_Premultiplied);
    if (!view->isVisible())
        state.SkipWithError("the board is not shown");
    for (auto _ : state) {
        window.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_FrameWithToolbar)->Arg(50)->Arg(5000)->ArgName("strokes")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
