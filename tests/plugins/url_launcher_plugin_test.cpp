// The URL launcher plug-in through a running engine: only web and mail addresses are opened.
#include "app/bridges/method_channel_result.h"
#include "plugins/url_launcher/url_launcher_plugin_c_api.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace orvela::bridges {
namespace {

TEST(UrlLauncherPlugin, RefusesAddressesThatAreNotWebOrMail) {
    orvela::testing::RunningEngine engine;
    UrlLauncherPluginRegisterWithRegistrar(engine.engine->registrar("UrlLauncherPlugin"));
    const engine::MethodChannel channel(engine.context->messenger, QStringLiteral("orvela/url_launcher"));
    for (const char* url : {"file:///bin/sh", "javascript:alert(1)", "", "not a url"}) {
        const auto reply = orvela::testing::run(
            invoke(channel, QStringLiteral("launch"), codec::EncodableMap{{"url", url}}));
        ASSERT_TRUE(reply.isError()) << url;
        const auto platform = errorAs<PlatformException>(reply.error());
        ASSERT_NE(platform, nullptr) << url;
        EXPECT_EQ(platform->code(), QStringLiteral("INVALID_URL")) << url;
    }
}

}  // namespace
}  // namespace orvela::bridges
