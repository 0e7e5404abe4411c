#pragma once
// The platform's audio session: the configuration the lesson asks for, the interruption and
// device-change streams, and the sound devices with the user's choice among them. On desktop
// systems the configuration is only kept and activation completes at once; the audio plug-in
// reports device changes ("com.mavrin.voxlane/audio_devices") once the devices were first asked
// for. Creating the first session also answers the "com.mavrin.voxlane/windows_audio_manager"
// channel (with null), once per process.
// Thread contract: UI thread only.

#include "app/bridges/audio_device.h"
#include "app/bridges/audio_session_configuration.h"
#include "app/shell/result.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"

#include <QCoroTask>
#include <QObject>

#include <optional>

namespace orvela::bridges {

struct AudioSessionInterruptionEvent {
    bool begin = true;
};
struct AudioDeviceChangeEvent {};

class AudioSession final : public QObject {
    Q_OBJECT

public:
    explicit AudioSession(engine::Messenger messenger, QObject* parent = nullptr);

    [[nodiscard]] const AudioSessionConfiguration& configuration() const { return configuration_; }

    [[nodiscard]] QCoro::Task<Result<void>> configure(AudioSessionConfiguration configuration);
    [[nodiscard]] QCoro::Task<Result<void>> activate();
    [[nodiscard]] QCoro::Task<Result<void>> deactivate();

    // Asks the plug-in for the devices (which also starts its watching for changes).
    [[nodiscard]] QCoro::Task<Result<AudioDeviceList>> listDevices();
    // The devices last reported, none before the first report.
    [[nodiscard]] const std::optional<AudioDeviceList>& devices() const { return devices_; }

    // Streams opened from now on use these devices; one that is absent is replaced by the system's
    // default, which `deviceFallback` tells once per absence.
    [[nodiscard]] QCoro::Task<Result<void>> selectDevices(AudioDeviceChoice choice);
    [[nodiscard]] const AudioDeviceChoice& deviceChoice() const { return choice_; }

    // Another part of this program takes the microphone and speaker for a while (the microphone
    // test): `interruption` tells listeners as the platform's interruptions would, begin and end.
    void beginOwnInterruption() { emit interruption(AudioSessionInterruptionEvent{true}); }
    void endOwnInterruption() { emit interruption(AudioSessionInterruptionEvent{false}); }

    // Test seam: activate() fails with this error from now on (a null error: succeeds again).
    // Desktop systems have no session that could refuse, but its users must cope with one.
    void setActivationErrorForTesting(Error error) { activationError_ = std::move(error); }

signals:
    void interruption(const orvela::bridges::AudioSessionInterruptionEvent& event);
    void devicesChanged(const orvela::bridges::AudioDeviceChangeEvent& event);
    // A chosen device is absent: the system's default plays or records instead.
    void deviceFallback(orvela::bridges::AudioDeviceKind kind);

private:
    [[nodiscard]] QCoro::Task<engine::MethodResponse> onDevicesCall(codec::MethodCall call);
    void announceFallbacks();

    engine::MethodChannel devicesChannel_;
    std::optional<AudioDeviceList> devices_;
    AudioDeviceChoice choice_;
    // The chosen ids whose absence was already told, per kind.
    AudioDeviceChoice announcedMissing_;
    AudioSessionConfiguration configuration_;
    Error activationError_;
};

}  // namespace orvela::bridges
