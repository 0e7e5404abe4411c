// Test helper: saves the boards saveLoopBoard(first), saveLoopBoard(first + 1), … one after
// the other, printing "saved <n>" once save n has completed, until it is killed.
//   board_save_loop_helper <application data folder> <first>
#include "app/board/board_store.h"
#include "tests/board/save_loop_board.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

using namespace orvela::board;

namespace {

QCoro::Task<> saveForever(BoardStore& store, int first) {
    for (int n = first;; ++n) {
        const auto saved = co_await store.saveSnapshot(saveLoopBoard(n), QStringLiteral("math"), 1);
        if (!saved) {
            std::printf("failed %d: %s\n", n, qPrintable(saved.error()->toString()));
            std::exit(1);
        }
        std::printf("saved %d\n", n);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    BoardStore store(QString::fromLocal8Bit(argv[1]));
    auto task = saveForever(store, std::atoi(argv[2]));
    return app.exec();
}
