#include "app/bridges/audio_session.h"

#include "channels/voxlane_protocol.h"

#include "engine/method_channel.h"

namespace orvela::bridges {

namespace wire = voxlane_protocol;
namespace {

// Holds the Windows audio manager's channel and answers every call with null. Made once per
// process with the first session and kept until the engine goes.
void installWindowsAudioManager(engine::Messenger messenger) {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    const engine::MethodChannel channel(messenger, QString::fromLatin1(wire::kWindowsAudioManagerChannel));
    channel.setMethodCallHandler([](codec::MethodCall) -> QCoro::Task<engine::MethodResponse> {
        co_return engine::MethodResponse::success();
    });
}

}  // namespace

AudioSession::AudioSession(engine::Messenger messenger, QObject* parent) : QObject(parent) {
    installWindowsAudioManager(messenger);
}

QCoro::Task<Result<void>> AudioSession::configure(AudioSessionConfiguration configuration) {
    configuration_ = std::move(configuration);
    co_return Result<void>::ok();
}

QCoro::Task<Result<void>> AudioSession::activate() {
    if (activationError_)
        co_return Result<void>::error(activationError_);
    co_return Result<void>::ok();
}

QCoro::Task<Result<void>> AudioSession::deactivate() {
    co_return Result<void>::ok();
}

}  // namespace orvela::bridges
