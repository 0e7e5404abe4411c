#pragma once
// The composition root: every long-lived service of the application, registered in the
// service registry in a fixed order and made on first lookup, once each, with the services it
// looks up itself at that moment. Also the audio, permission and update bridges, made once over
// the engine's messenger.
//
//   ServiceRegistry registry;
//   registerServices(registry, {settings, context->messenger, crashReporter});
//   ClassroomController controller(classroomServices(registry, environment));
//
// Thread contract: UI thread only. The crash reporter and the messenger's engine outlive the
// registry.

#include "app/classroom/classroom_controller.h"
#include "app/shell/crash_reporter.h"
#include "app/shell/service_registry.h"
#include "app/shell/settings.h"
#include "engine/messenger.h"

namespace orvela::app {

struct ServiceEnvironment {
    shell::Settings settings;
    engine::Messenger messenger;
    shell::CrashReporter& crashReporter;
};

// Registers, in this order: ApiClient, ChatSocketClient, LocalStore, WechatSdk, AppleSignIn,
// HuaweiSignIn, BoardStore, AuthRepository, AccountRepository, ChatRepository,
// PreferencesRepository, then
// AudioSession, AudioRecorder, PermissionBridge and UpdateBridge. A service that cannot be made
// (an unusable CA file, say) throws from the lookup that asked for it.
void registerServices(shell::ServiceRegistry& registry, const ServiceEnvironment& environment);

// What a classroom page hands its controller, looked up once.
[[nodiscard]] classroom::ClassroomController::Services classroomServices(
    shell::ServiceRegistry& registry, const ServiceEnvironment& environment);

}  // namespace orvela::app
