// Test helper: saves two boards of different sizes in turn, forever, printing "saved" after each,
// until it is killed. The store test kills it at random moments and checks the file it leaves.
#include "app/board/board_store.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace orvela::board;

namespace {

QCoro::Task<> saveForever(BoardStore& store) {
    QList<SketchElement> big;
    for (int i = 0; i < 4000; ++i) {
        StrokeElement s{.closed = true, .simulatePressure = true};
        for (int k = 0; k < 20; ++k) s.points.append({i * 0.37 + k, k * 1.5, 0.5});
        big.append(s);
    }
    const QList<SketchElement> small = {LineElement{.closed = true, .start = {0, 0}, .end = {10, 10}}};
    for (int i = 0;; ++i) {
        const auto saved = co_await store.saveSnapshot(i % 2 == 0 ? big : small, QStringLiteral("math"), 1);
        std::printf(saved.isOk() ? "saved\n" : "failed\n");
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    BoardStore store(QString::fromLocal8Bit(argv[1]));
    auto task = saveForever(store);
    return app.exec();
}
