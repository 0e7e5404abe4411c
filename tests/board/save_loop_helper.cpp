// Test helper: saves the boards saveLoopBoard(first), saveLoopBoard(first + 1), … one after
// the other, printing "saved <n>" once save n has completed, until it is killed.
//   board_save_loop_helper <application data folder> <first>
#include "app/board/board_store.h"
#include "tests/board/save_loop_board.h"

#include "tests/support/save_loop.h"

#include <QCoreApplication>

#include <cstdlib>

using namespace orvela::board;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    BoardStore store(QString::fromLocal8Bit(argv[1]));
    auto task = orvela::testing::saveUntilKilled(std::atoi(argv[2]), [&store](int n) {
        return store.saveSnapshot(saveLoopBoard(n), QStringLiteral("math"), 1);
    });
    return app.exec();
}
