#pragma once
// Lets go of an audio stream nobody waits for any more: a recorder whose start finished after its
// owner gave it up, a player of an answer cut short. Started on a process-wide task scope, each
// task keeps what it stops alive until the plug-in has answered, and logs a refusal.
//
//   core::TaskScope::process().start(bridges::stopRecorderLogged(recorder), QStringLiteral("stop audio recorder"));
//
// Thread contract: UI thread only.

#include "app/bridges/audio_player.h"
#include "app/bridges/audio_recorder.h"

#include <QCoroTask>
#include <QPointer>

#include <memory>

namespace orvela::bridges {

// Stops the recorder unless it is gone already.
QCoro::Task<> stopRecorderLogged(QPointer<AudioRecorder> recorder);
// Releases the native player without waiting for it to play out.
QCoro::Task<> stopPlayerNow(std::shared_ptr<AudioPlayer> player);

}  // namespace orvela::bridges
