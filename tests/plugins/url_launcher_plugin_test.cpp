// The URL launcher plug-in through a running engine: only web and mail addresses are opened,
// and the reply says whether the desktop took the address.
#include "app/bridges/method_channel_result.h"
#include "plugins/url_launcher/url_launcher_plugin_c_api.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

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

// What the desktop's xdg-open answers decides the reply: handed over (exit 0, or still running
// with a browser in the foreground), or not (no program for the address, no xdg-open at all).
TEST(UrlLauncherPlugin, RepliesWhetherTheDesktopTookTheAddress) {
    struct Case {
        const char* name;
        const char* script;  // the fake xdg-open; empty: there is none
        bool opened;
    };
    const Case cases[] = {
        {"handed over", "exit 0", true},
        {"no program for it", "echo 'xdg-open: no method available' >&2; exit 3", false},
        {"browser in the foreground", "exec /bin/sleep 5", true},
        {"no xdg-open", "", false},
    };
    const QByteArray path = qgetenv("PATH");
    for (const Case& c : cases) {
        QTemporaryDir bin;
        if (*c.script) {
            QFile script(bin.filePath(QStringLiteral("xdg-open")));
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write(QByteArray("#!/bin/sh\n") + c.script + "\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", bin.path().toUtf8());
        orvela::testing::RunningEngine engine;
        UrlLauncherPluginRegisterWithRegistrar(engine.engine->registrar("UrlLauncherPlugin"));
        const engine::MethodChannel channel(engine.context->messenger, QStringLiteral("orvela/url_launcher"));
        const auto reply = orvela::testing::run(invoke(
            channel, QStringLiteral("launch"), codec::EncodableMap{{"url", "https://example.com/terms"}}));
        qputenv("PATH", path);
        ASSERT_TRUE(reply.isOk()) << c.name;
        EXPECT_EQ(reply.value(), codec::EncodableValue(c.opened)) << c.name;
    }
}

}  // namespace
}  // namespace orvela::bridges
