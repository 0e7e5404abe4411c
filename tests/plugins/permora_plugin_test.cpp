// The permission bridge and the permission plug-in together, through a running engine.
#include "app/bridges/permission_bridge.h"
#include "plugins/permora/permora_plugin_c_api.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/test_support.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace orvela::bridges {
namespace {

using orvela::testing::run;
using orvela::testing::waitUntil;
using namespace std::chrono_literals;

// PULSE_SERVER pointed elsewhere for the life of the object.
class PulseServerOverride {
public:
    // The old value is saved before it is overwritten so the destructor can put it back.
    explicit PulseServerOverride(const QByteArray& address) : previous_(qgetenv("PULSE_SERVER")) {
        qputenv("PULSE_SERVER", address);
    }
    ~PulseServerOverride() {
        // An empty previous value is treated as unset, so a variable that was set but empty ends
        // up unset.
        if (previous_.isEmpty())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", previous_);
    }

private:
    QByteArray previous_;
};

// A sound server that takes connections and never says a word: the kernel queues the
// connection, nobody reads it.
class SilentSoundServer {
public:
    SilentSoundServer() {
        path_ = dir_.filePath(QStringLiteral("native")).toStdString();
        // A socket in a fresh temporary directory, so each server has its own path.
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // address is zero-initialised and the copy stops one byte short, so sun_path always ends
        // in a terminator even if a long path is cut off.
        std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
        // listening_ is true only if socket, bind and listen all succeeded. With a backlog of 8, a
        // client's connect completes without accept, and its requests then go unanswered.
        listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                     ::listen(fd_, 8) == 0;
    }
    ~SilentSoundServer() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    [[nodiscard]] bool listening() const { return listening_; }
    // The unix: prefix is the form PULSE_SERVER expects for a local socket.
    [[nodiscard]] QByteArray address() const { return QByteArray("unix:") + path_.c_str(); }

private:
    QTemporaryDir dir_;
    std::string path_;
    int fd_ = -1;
    bool listening_ = false;
};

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
    // No socket exists at this path, so the connection fails at once instead of waiting.
    qputenv("PULSE_SERVER", "unix:/nonexistent/orvela/native");
    PermissionBridge bridge(engine.context->messenger);
    const auto status = run(bridge.checkMicrophoneStatus());
    const auto readiness = run(bridge.microphoneReadiness());
    // Restored by hand with the same rule as PulseServerOverride's destructor.
    if (previous.isEmpty())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", previous);
    EXPECT_EQ(status.value(), PermissionStatus::restricted);
    EXPECT_EQ(readiness, MicrophoneReadiness::restricted);
}

// A press asks for the microphone: however long the sound server takes, the UI thread goes on
// handling events meanwhile, and the answer follows when the question has timed out.
TEST_F(PermoraPluginTest, ASilentSoundServerDoesNotHoldUpTheUiThread) {
    SilentSoundServer silent;
    ASSERT_TRUE(silent.listening());
    PulseServerOverride pulse(silent.address());
    PermissionBridge bridge(engine.context->messenger);

    // The callback is tied to context, so it is dropped when context is destroyed at the end of
    // the test.
    QObject context;
    std::optional<Result<PermissionStatus>> status;
    QCoro::connect(bridge.checkMicrophoneStatus(), &context,
                   [&](const Result<PermissionStatus>& r) { status = r; });
    int ticks = 0;
    QTimer timer;
    // ticks only advance while the event loop runs, so they measure whether the UI thread kept
    // handling events.
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    // Five 20 ms ticks take about 100 ms; if the answer comes before that, the next check fails.
    ASSERT_TRUE(waitUntil([&] { return ticks >= 5 || status.has_value(); }, 30s));
    EXPECT_FALSE(status.has_value()) << "the UI thread waited for the sound server (" << ticks << " ticks)";
    EXPECT_GE(ticks, 5);

    // The silent server never replies, so the answer comes only once the question has timed out,
    // as restricted.
    ASSERT_TRUE(waitUntil([&] { return status.has_value(); }, 30s));
    EXPECT_EQ(status->value(), PermissionStatus::restricted);
}

// The program may end while a question is out: nothing is answered afterwards, nothing crashes.
TEST_F(PermoraPluginTest, AQuestionStillOutWhenTheEngineGoesAway) {
    SilentSoundServer silent;
    ASSERT_TRUE(silent.listening());
    PulseServerOverride pulse(silent.address());
    PermissionBridge bridge(engine.context->messenger);
    QObject context;
    bool answered = false;
    QCoro::connect(bridge.requestMicrophone(), &context,
                   [&](const Result<PermissionStatus>&) { answered = true; });
    // One pass over pending events; the question is still out when the test ends. Locals are
    // destroyed in reverse order, so context drops the callback before bridge and the engine go.
    orvela::testing::drainEvents();
    EXPECT_FALSE(answered);
}

TEST_F(PermoraPluginTest, OpenAppSettingsAnswersABoolean) {
    PermissionBridge bridge(engine.context->messenger);
    const auto opened = run(bridge.openAppSettings());
    // Only success is checked; the boolean itself is not examined.
    ASSERT_TRUE(opened) << opened.error()->toString().toStdString();
}

}  // namespace
}  // namespace orvela::bridges
