#pragma once
// Microphone capture through the audio plug-in ("com.mavrin.voxlane/audio_recorder"): while
// started, every chunk the plug-in captures (PCM16 mono 16 kHz) comes out of `capturedAudio`.
// One recorder per process, reused for every turn.
// Thread contract: UI thread only.

#include "app/bridges/voxlane_enums.h"
#include "app/shell/result.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>

#include <optional>

namespace orvela::bridges {

class AudioRecorder final : public QObject {
    Q_OBJECT

public:
    explicit AudioRecorder(engine::Messenger messenger, QObject* parent = nullptr);

    [[nodiscard]] AudioRecorderState state() const { return state_; }

    // VoxlaneException "INVALID_STATE" unless idle, or the plug-in's error.
    [[nodiscard]] QCoro::Task<Result<void>> start();
    // Does nothing unless started; the plug-in's error leaves the recorder idle as well.
    [[nodiscard]] QCoro::Task<Result<void>> stop();

    // The arguments of the native "start", keys in the order the plug-in reads them.
    [[nodiscard]] codec::EncodableMap startArguments() const;

signals:
    void capturedAudio(const QByteArray& chunk);

private:
    struct Format {
        AudioSampleFormat sampleFormat = AudioSampleFormat::pcm16;
        int sampleRate = 16000;
        int channelCount = 1;
        AudioChannelLayout channelLayout = AudioChannelLayout::mono;
        int bufferSize = 2048;
        std::optional<double> darwinGain;
        AndroidMediaRecorderAudioSource androidAudioSource = AndroidMediaRecorderAudioSource::defaultSource;
        bool androidIsPrivacySensitive = false;
        OhosAudioSourceType ohosCapturerSource = OhosAudioSourceType::mic;
        bool ohosMuteWhenInterrupted = true;
    };

    [[nodiscard]] QCoro::Task<engine::MethodResponse> onCall(codec::MethodCall call);

    engine::MethodChannel channel_;
    AudioRecorderState state_ = AudioRecorderState::idle;
    Format format_;
};

}  // namespace orvela::bridges
