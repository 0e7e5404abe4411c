// The lesson simulation: a bounded set of fixed seeds for every run of the suite, and a long
// campaign of fresh seeds for `scripts/simulate` (ORVELA_SIMULATE_SECONDS, ORVELA_SIMULATE_SEED).
#include "tests/classroom/lesson_simulation.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <iostream>
#include <map>

namespace orvela::classroom::simulation {
namespace {

constexpr int kSequenceSteps = 30;

TEST(LessonSimulation, FixedSeedsKeepEveryInvariant) {
    QElapsedTimer clock;
    clock.start();
    int steps = 0;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        const simulation::Run run = runSeed(seed, kSequenceSteps);
        steps += run.steps;
        if (run.failure) {
            ADD_FAILURE() << report(seed, *run.failure, shrink(run.events, *run.failure)).toStdString();
        }
    }
    std::cout << "lesson simulation: 8 sequences, " << steps << " steps in " << clock.elapsed() << " ms\n";
}

// Short reproductions that campaigns found, kept as they were shrunk.
TEST(LessonSimulation, ShrunkFindingsStayMended) {
    using K = EventKind;
    const std::vector<std::vector<Event>> findings = {
        // A repeated empty-input error raised its dialog twice.
        {{K::answerEmpty}, {K::answerEmpty}},
        // Each reconnect while the key was held raised the interrupted-turn dialog again.
        {{K::pressTalk, 0}, {K::closeSocket, 1011}, {K::closeSocket, 1012}},
        // A touch begun signed out and still down at sign-in.
        {{K::stroke}, {K::closeSocket, 3003}, {K::dismissDialog, 1}, {K::strokeBegin}, {K::signIn, 0}},
        // A touch still down when its owner signs out is kept for that owner.
        {{K::stroke}, {K::strokeBegin}, {K::signOut}},
        {{K::undo}, {K::strokeBegin}, {K::closeSocket, 3003}},
        // "连接关闭" and "下课啦" both confirmed: each check answered "no schedule".
        {{K::refuseHandshakes, 6},
         {K::setCase, 2},
         {K::closeSocket, 4002},
         {K::advance, 600000},
         {K::dismissDialog, 1},
         {K::dismissDialog, 1}},
        // A bound user signs in over a touch still down on the signed-out board: the touch is
        // theirs, saved in the file of the subject shown at sign-in.
        {{K::setSubject, 1}, {K::stroke}, {K::bindParent}, {K::signOut}, {K::strokeBegin}, {K::signIn, 0}},
        // A failed synthesis's end, then the answer's: the player waited on was never released.
        {{K::pressTalk, 1},
         {K::captureAudio, 9},
         {K::releaseTalk, 1},
         {K::answerAudio, 3201},
         {K::answerTtsFailure},
         {K::answerEnd}},
    };
    for (const std::vector<Event>& events : findings) {
        const simulation::Run run = runEvents(events);
        if (run.failure)
            ADD_FAILURE() << report(0, *run.failure, events).toStdString();
    }
}

// A campaign: sequences of fresh seeds until the time is up; every failure is shrunk and
// printed with its seed. Run through scripts/simulate.
TEST(LessonSimulation, DISABLED_Campaign) {
    const qint64 seconds = qEnvironmentVariableIntValue("ORVELA_SIMULATE_SECONDS") > 0
                               ? qEnvironmentVariableIntValue("ORVELA_SIMULATE_SECONDS")
                               : 60;
    const QByteArray first = qgetenv("ORVELA_SIMULATE_SEED");
    const bool single = !first.isEmpty();
    std::uint64_t seed =
        single ? first.toULongLong() : static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
    QElapsedTimer clock;
    clock.start();
    int sequences = 0;
    long steps = 0;
    std::map<QString, int> failures;  // by invariant
    qint64 lastReport = 0;
    do {
        const simulation::Run run = runSeed(seed, kSequenceSteps);
        ++sequences;
        steps += run.steps;
        if (run.failure) {
            ++failures[run.failure->invariant];
            std::cout << report(seed, *run.failure, shrink(run.events, *run.failure)).toStdString()
                      << std::flush;
        }
        ++seed;
        // A progress line every five minutes, so a campaign cut short still has its figures.
        if (clock.elapsed() / 300'000 != lastReport) {
            lastReport = clock.elapsed() / 300'000;
            std::cout << "after " << clock.elapsed() / 1000 << " s: " << sequences << " sequences, " << steps
                      << " steps\n"
                      << std::flush;
        }
    } while (!single && clock.elapsed() < seconds * 1000);
    std::cout << "campaign: " << sequences << " sequences, " << steps << " steps, " << clock.elapsed() / 1000
              << " s";
    for (const auto& [invariant, count] : failures)
        std::cout << ", " << invariant.toStdString() << ": " << count;
    std::cout << "\n";
    int failed = 0;
    for (const auto& [invariant, count] : failures) failed += count;
    EXPECT_EQ(failed, 0);
}

}  // namespace
}  // namespace orvela::classroom::simulation
