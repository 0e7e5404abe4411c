// Test helper: writes storeLoopValue(n) under storeLoopKey(n) for n = first, first + 1, …,
// printing "saved <n>" once write n has completed, until it is killed.
//   shell_store_loop_helper <store file> <first>
#include "app/shell/local_store.h"
#include "app/shell/logger.h"
#include "tests/shell/store_loop.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

using namespace orvela::shell;

namespace {

QCoro::Task<> writeForever(LocalStore& store, int first) {
    for (int n = first;; ++n) {
        const auto written = co_await store.write(storeLoopKey(n), LocalStore::Value(storeLoopValue(n)));
        if (!written) {
            std::printf("failed %d: %s\n", n, qPrintable(written.error()->toString()));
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
    // Thousands of writes: their log lines would only bury the test's output.
    orvela::appLogger().setSink([](orvela::LogLevel, const QString&, const QString&) {});
    LocalStore store(storeLoopProtector(), QString::fromLocal8Bit(argv[1]));
    auto task = writeForever(store, std::atoi(argv[2]));
    return app.exec();
}
