#pragma once
// The platform's audio session: the configuration the lesson asks for and the interruption and
// device-change streams. On desktop systems only the configuration is kept: no producer of
// either stream exists, and activation completes at once. Creating the first session also
// answers the "com.mavrin.voxlane/windows_audio_manager" channel (with null), once per process.
// Thread contract: UI thread only.

#include "app/bridges/audio_session_configuration.h"
#include "app/shell/result.h"
#include "engine/messenger.h"

#include <QCoroTask>
#include <QObject>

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

    // Test seam: activate() fails with this error from now on (a null error: succeeds again).
    // Desktop systems have no session that could refuse, but its users must cope with one.
    void setActivationErrorForTesting(Error error) { activationError_ = std::move(error); }

signals:
    void interruption(const orvela::bridges::AudioSessionInterruptionEvent& event);
    void devicesChanged(const orvela::bridges::AudioDeviceChangeEvent& event);

private:
    AudioSessionConfiguration configuration_;
    Error activationError_;
};

}  // namespace orvela::bridges
