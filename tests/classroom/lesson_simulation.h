#pragma once
// A seeded simulation of what a real lesson meets. One process runs the real ClassroomController
// with its VoiceInteractor, board and board sync, the real AuthRepository and API client, and the
// local lesson service in-process for every HTTP call; the lesson socket goes to a test peer
// whose every frame the simulation chooses (answers, close codes, drops, refused or stalled
// handshakes). Timers run on a virtual clock, so minutes of lesson pass in milliseconds.
//
// Each step draws one event from a table (sign-in and sign-out, pre-check outcomes, close codes,
// push-to-talk, answers, settings, subject changes, audio interruptions, board strokes, undo,
// clear, ...), lets the world settle, and checks the invariants. A failure is shrunk to a short
// sequence that still breaks the same invariant.
//
//   const simulation::Run run = simulation::runSeed(42, 30);
//   if (run.failure)
//       std::cout << simulation::report(42, simulation::shrink(run.events, *run.failure));

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvela::classroom::simulation {

enum class EventKind {
    advance,           // value: milliseconds of lesson time
    setCase,           // value: LessonPlan
    setSubject,        // value: 1 math, 2 english, 3 chinese
    bindParent,        //
    checkFault,        // value: HttpFault, for pre-checks
    userFault,         // value: HttpFault, for current-user requests
    releaseStalled,    // stalled requests fail
    revokeToken,       // the service stops accepting the session (401)
    forbidUser,        // value: 1 forbid (403), 0 allow again
    closeSocket,       // value: close code; 1006 drops without a close frame; 0 closes without one
    refuseHandshakes,  // value: how many
    stallHandshake,    //
    answerAudio,       // value: bytes
    answerEnd,         //
    answerEmpty,       // ERROR_CODE_AUDIO_INPUT_EMPTY
    answerTtsFailure,  // an error event and the end of the answer
    playedOut,         // the plug-in reports the newest player's audio played
    interruption,      //
    deviceChange,      //
    pressTalk,         // value: 0 pointer, 1 key
    captureAudio,      // value: chunks of 2048 samples
    releaseTalk,       // value: 0 pointer, 1 key
    stroke,            //
    strokeBegin,       // a touch that stays down ...
    strokeEnd,         // ... and ends (or is cancelled)
    undo,              //
    clearBoard,        //
    openSettings,      //
    closeSettings,     // the refresh after it runs
    signOut,           // the user's request
    signIn,            // value: 0 the trial user, 1 the scheduled user
    dismissDialog,     // value: 0 its confirm button, 1 its cancel button
};

// What the service's pre-check describes for the signed-in user.
enum class LessonPlan { trial, scheduledSoon, scheduledNow, trialOver, noSchedule, insufficientBalance };
enum class HttpFault { none, unreachable, serverError, stall };

struct Event {
    EventKind kind;
    int value = 0;

    bool operator==(const Event&) const = default;
    [[nodiscard]] QString toString() const;
};

struct Failure {
    QString invariant;  // "I1" ... "I8"
    QString detail;
    int step = 0;  // 1-based; the steps count + 1 for the end-of-sequence checks
};

struct Run {
    std::vector<Event> events;  // the events applied, in order
    std::optional<Failure> failure;
    int steps = 0;
};

// Draws and runs `steps` events from `seed`, stopping at the first failure.
[[nodiscard]] Run runSeed(std::uint64_t seed, int steps);
// Runs exactly these events.
[[nodiscard]] Run runEvents(const std::vector<Event>& events);
// A shorter sequence that still breaks the same invariant (at most `attempts` re-runs).
[[nodiscard]] std::vector<Event> shrink(std::vector<Event> events, const Failure& failure,
                                        int attempts = 200);
// "seed N: I3 at step 7: ...", then the numbered events.
[[nodiscard]] QString report(std::uint64_t seed, const Failure& failure, const std::vector<Event>& events);

}  // namespace orvela::classroom::simulation
