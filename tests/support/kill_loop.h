#pragma once
// Crash tests of files that must survive the program being killed mid-write. A helper program
// saves in a loop and prints "saved <n>" after each save that completed; killAfterSaves() lets
// it run for a number of saves, kills it with SIGKILL a moment later (in the middle of whatever
// it is doing) and tells what it had reported.
//
//   const KilledRun r = killAfterSaves(helper, {folder, "1"}, 30, std::chrono::microseconds(700));
//   // reload the file: it must hold save r.lastSaved or the one after it

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <random>

namespace orvela::testing {

struct KilledRun {
    int savesReported = 0;
    std::optional<int> lastSaved;  // the number of the last "saved <n>" line
    bool killed = false;           // false: the helper ended by itself (it must not)
    QString otherOutput;           // any line that was not "saved <n>"
};

// Runs `program` with `arguments`, waits for `saves` "saved" lines (or its end), waits `delay`,
// then kills it with SIGKILL and reads what it printed up to its death.
KilledRun killAfterSaves(const QString& program, const QStringList& arguments, int saves,
                         std::chrono::microseconds delay);

// The seed of a crash test's random kill points: ORVELA_KILL_SEED when set (to repeat a run),
// else `fallback`; printed either way.
unsigned killSeed(unsigned fallback);

}  // namespace orvela::testing
