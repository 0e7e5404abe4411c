// The permission bridge and the permission plug-in together, through a running engine.
#include "app/bridges/permission_bridge.h"
#include "plugins/permora/permora_plugin_c_api.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace orvela::bridges {
namespace {

using orvela::testing::run;

class PermoraPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        PermoraPluginCApiRegisterWithRegistrar(engine.engine->registrar("PermoraPluginCApi"));
    }
    orvela::testing::RunningEngine engine;
};

TEST_F(PermoraPluginTest, MicrophoneIsGrantedWhenACaptureDeviceExists) {
    ORVELA_REQUIRE_SERVICE("pulseaudio");
    PermissionBridge bridge(engine.context->messenger);
    EXPECT_EQ(run(bridge.checkMicrophoneStatus()).value(), PermissionStatus::granted);
    EXPECT_EQ(run(bridge.requestMicrophone()).value(), PermissionStatus::granted);
    EXPECT_EQ(run(bridge.microphoneReadiness()), MicrophoneReadiness::ready);
}

TEST_F(PermoraPluginTest, MicrophoneIsRestrictedWithoutASoundServer) {
    const QByteArray previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/orvela/native");
    PermissionBridge bridge(engine.context->messenger);
    const auto status = run(bridge.checkMicrophoneStatus());
    const auto readiness = run(bridge.microphoneReadiness());
    if (previous.isEmpty())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", previous);
    EXPECT_EQ(status.value(), PermissionStatus::restricted);
    EXPECT_EQ(readiness, MicrophoneReadiness::restricted);
}

TEST_F(PermoraPluginTest, OpenAppSettingsAnswersABoolean) {
    PermissionBridge bridge(engine.context->messenger);
    const auto opened = run(bridge.openAppSettings());
    ASSERT_TRUE(opened) << opened.error()->toString().toStdString();
}

}  // namespace
}  // namespace orvela::bridges
