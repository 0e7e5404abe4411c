// Test helper: writes storeLoopValue(n) under storeLoopKey(n) for n = first, first + 1, …,
// printing "saved <n>" once write n has completed, until it is killed.
//   shell_store_loop_helper <store file> <first>
#include "app/shell/local_store.h"
#include "app/shell/logger.h"
#include "tests/shell/store_loop.h"

#include "tests/support/save_loop.h"

#include <QCoreApplication>

#include <cstdlib>

using namespace orvela::shell;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    // Thousands of writes: their log lines would only bury the test's output.
    orvela::appLogger().setSink([](orvela::LogLevel, const QString&, const QString&) {});
    LocalStore store(storeLoopProtector(), QString::fromLocal8Bit(argv[1]));
    auto task = orvela::testing::saveUntilKilled(std::atoi(argv[2]), [&store](int n) {
        return store.write(storeLoopKey(n), LocalStore::Value(storeLoopValue(n)));
    });
    return app.exec();
}
