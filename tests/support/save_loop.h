#pragma once
// For the kill-test helper programs: runs save(n) for n = first, first + 1, … one after the
// other, printing "saved <n>" once save n has completed, until the process is killed. A failed
// save prints "failed <n>: <error>" and exits 1.

#include <QCoroTask>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace orvela::testing {

template <class Save>
QCoro::Task<> saveUntilKilled(int first, Save save) {
    for (int n = first;; ++n) {
        const auto saved = co_await save(n);
        if (!saved) {
            std::printf("failed %d: %s\n", n, qPrintable(saved.error()->toString()));
            std::exit(1);
        }
        std::printf("saved %d\n", n);
        std::fflush(stdout);
    }
}

}  // namespace orvela::testing
