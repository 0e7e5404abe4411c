#pragma once
// Plays one AI reply through the audio plug-in ("com.mavrin.voxlane/audio_player"): the owner
// adds PCM16 mono 16 kHz chunks, the plug-in plays them in order and reports the frames played,
// and `playedAudio` hands back the matching slices of what was written (for the level display).
// One player per reply; the newest player receives the progress reports, so each checks its id.
//
//   auto player = std::make_unique<AudioPlayer>(messenger);
//   if (const auto r = co_await player->start(); !r) ...
//   player->add(chunk);                                         // as the reply arrives
//   co_await player->stop(AudioPlayer::StopMode::waitForCompletion);
//
// Chunks added while the native start is still under way are kept and sent, in order, as soon
// as it succeeds, so nothing written is ever waited for in vain by a stop that waits.
// Thread contract: UI thread only. Deleting the player while a call waits is safe.

#include "app/bridges/voxlane_enums.h"
#include "app/shell/result.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

namespace orvela::bridges {

class AudioPlayer final : public QObject {
    Q_OBJECT

public:
    enum class StopMode { waitForCompletion, immediately };

    static constexpr qsizetype kInitialBufferBytes = 960000;  // 30 s of 16 kHz PCM16 mono
    static constexpr int kBytesPerFrame = 2;
    static constexpr int kSampleRate = 16000;
    static constexpr int kBufferSize = 4096;

    explicit AudioPlayer(engine::Messenger messenger, QObject* parent = nullptr);
    ~AudioPlayer() override;

    [[nodiscard]] const QString& id() const { return id_; }
    [[nodiscard]] AudioPlayerState state() const { return state_; }
    [[nodiscard]] qint64 bytesWritten() const { return bytesWritten_; }
    [[nodiscard]] qint64 lastFramePosition() const { return lastFramePosition_; }
    [[nodiscard]] qsizetype bufferCapacity() const { return playbackBuffer_.size(); }

    // Opens the native player; VoxlaneException "INVALID_STATE" unless idle, or the plug-in's error.
    [[nodiscard]] QCoro::Task<Result<void>> start();
    // The input: one chunk of PCM. Ignored once stop has begun.
    void add(const QByteArray& chunk);
    // Ends the input, lets the plug-in play out, optionally waits until every written frame has
    // been reported played, and releases the native player. Does nothing unless started, except
    // that stopping immediately cuts short a stop that waits for the play-out (also one still
    // waiting for its "writeDone" to be answered): that one then releases the native player
    // without waiting for the play-out.
    [[nodiscard]] QCoro::Task<Result<void>> stop(StopMode mode);

    // The arguments of the native "start", keys in the order the plug-in reads them.
    [[nodiscard]] codec::EncodableMap startArguments() const;

    // Test seam: the capacity the buffer starts with.
    void setInitialBufferCapacityForTesting(qsizetype bytes);

signals:
    // Slices of the written audio, as the plug-in reports them played.
    void playedAudio(const QByteArray& slice);
    // A "writeData" the plug-in refused; playback of later chunks goes on.
    void writeFailed(const orvela::Error& error);
    // Internal: all written audio has been reported played.
    void completed();

private:
    [[nodiscard]] QCoro::Task<engine::MethodResponse> onCall(codec::MethodCall call);
    void onFrameProgress(const codec::EncodableValue& arguments);
    void sendWrite(const QByteArray& chunk);
    // The end of the audio as the plug-in counts it: a stray last byte never becomes a sample,
    // so the play-out is complete once every whole frame has been played.
    [[nodiscard]] qint64 wholeFramesWritten() const { return bytesWritten_ / kBytesPerFrame; }

    engine::MethodChannel channel_;
    QString id_;
    AudioPlayerState state_ = AudioPlayerState::idle;
    bool inputClosed_ = false;
    QByteArray playbackBuffer_;
    qint64 bytesWritten_ = 0;
    qint64 lastFramePosition_ = 0;
    bool waitingForCompletion_ = false;
    // An immediate stop came while a waiting one was under way.
    bool cutShort_ = false;
};

}  // namespace orvela::bridges
