/*
 * Two fire-and-forget stop coroutines, each holding its target across the await and logging a
 * failed stop.
 */
#include "app/bridges/audio_release.h"

#include "app/shell/logger.h"

#include <utility>

namespace orvela::bridges {

// A QPointer, so a recorder deleted before the task runs is skipped rather than used.
QCoro::Task<> stopRecorderLogged(QPointer<AudioRecorder> recorder) {
    if (!recorder)
        co_return;
    auto stopping = recorder->stop();
    const Result<void> stopped = co_await std::move(stopping);
    if (!stopped)
        appLogger().error(QStringLiteral("Failed to stop audio recorder: ") + stopped.error()->toString(),
                          stopped.error());
}

// The shared_ptr keeps the player alive until its stop has finished.
QCoro::Task<> stopPlayerNow(std::shared_ptr<AudioPlayer> player) {
    auto stopping = player->stop(AudioPlayer::StopMode::immediately);
    const Result<void> stopped = co_await std::move(stopping);
    if (!stopped)
        appLogger().warning(QStringLiteral("Failed to stop audio player: ") + stopped.error()->toString(),
                            stopped.error());
}

}  // namespace orvela::bridges
