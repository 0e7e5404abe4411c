// The engine's life: loading the application, its entry point, registrars, frames, posting from
// native threads, and the order of shutdown.
#include "engine/engine.h"
#include "engine/c_api/orvela_engine.h"
#include "engine/client/native_method_channel.h"
#include "engine/client/ui_task_runner.h"
#include "engine/client/view_controller.h"
#include "engine/engine_view.h"
#include "engine/engine_view_controller.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/test_support.h"

#include <QLabel>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvela::engine {
namespace {

using orvela::testing::drainEvents;
using orvela::testing::waitUntil;

// Builds engine properties with only the application library path and the entry-point arguments
// set, leaving every other field at its default. Tests that pass an empty path start the engine
// through runWith, which takes the entry point as a lambda instead of looking it up in a library.
EngineProperties withApp(const QString& path, std::vector<std::string> arguments = {}) {
    EngineProperties properties;
    properties.appLibraryPath = path;
    properties.arguments = std::move(arguments);
    return properties;
}

// run() with no name uses the library's default entry point. Finding the classroomNote label under
// view() shows that the entry point built its page inside the engine's root view, not in a window
// of its own.
TEST(EngineTest, RunsTheApplicationLibrarysEntryPointWithItsArguments) {
    auto engine = Engine::create(withApp(QStringLiteral(ORVELA_TEST_APP_LIBRARY)));
    ASSERT_TRUE(engine->run());
    EXPECT_TRUE(engine->isRunning());
    // The application's classroom page is inside the engine's root view.
    EXPECT_NE(engine->view()->findChild<QLabel*>(QStringLiteral("classroomNote")), nullptr);
}

// The config file does not exist, so the test application's entry point is expected to fail with
// status 1. run() must then return false and leave the engine stopped. Stderr must hold both the
// application's own message naming the path and the engine's status line, so capture starts before
// run().
TEST(EngineTest, AnEntryPointThatFailsStopsTheEngine) {
    auto engine =
        Engine::create(withApp(QStringLiteral(ORVELA_TEST_APP_LIBRARY), {"--config", "/nonexistent/x.json"}));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(engine->run());
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(engine->isRunning());
    EXPECT_NE(errors.find("/nonexistent/x.json"), std::string::npos) << errors;
    EXPECT_NE(errors.find("The application's entry point failed with status 1."), std::string::npos)
        << errors;
}

// The whole of stderr is compared, trailing newline included. A missing library produces exactly
// this one line, naming the path as it was given, and nothing else.
TEST(EngineTest, AMissingApplicationLibraryIsAClearError) {
    auto engine = Engine::create(withApp(QStringLiteral("/nonexistent/data/app.so")));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(engine->run());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Failed to load the application: /nonexistent/data/app.so does not exist.\n");
    EXPECT_FALSE(engine->isRunning());
}

// run() optionally takes the name of the entry-point symbol. Only the end of the message is
// matched, because its start names the library's path, which varies with the build.
TEST(EngineTest, ALibraryWithoutTheEntryPointIsAClearError) {
    auto engine = Engine::create(withApp(QStringLiteral(ORVELA_TEST_APP_LIBRARY)));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(engine->run(QStringLiteral("no_such_entry_point")));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("has no entry point no_such_entry_point."), std::string::npos) << errors;
}

// The third argument is an empty string, to check that empty arguments are kept as empty QStrings
// rather than dropped. The non-ASCII name checks UTF-8 decoding. Three items seen for three given
// means no program name is put in front.
TEST(EngineTest, TheEntryPointGetsUtf8ArgumentsWithoutTheProgramName) {
    auto engine = Engine::create(withApp({}, {"--config", "课堂.json", ""}));
    QStringList seen;
    ASSERT_TRUE(engine->runWith([&](AppContext* context) {
        seen = context->arguments;
        EXPECT_EQ(context->rootView, engine->view());
        return 0;
    }));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("--config"), QStringLiteral("课堂.json"), QString()}));
}

// Asking before run() fails with the same null and the same one-line message through both the C++
// method and the C function. The C function is given the engine pointer cast to the opaque
// OrvelaEngineRef handle.
TEST(EngineTest, RegistrarsNeedARunningEngine) {
    auto engine = Engine::create({});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(engine->registrar("SomePlugin"), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Cannot get plugin registrar on an engine that isn't running; call Run first.\n");

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(OrvelaEngineGetPluginRegistrar(reinterpret_cast<OrvelaEngineRef>(engine.get()), "SomePlugin"),
              nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Cannot get plugin registrar on an engine that isn't running; call Run first.\n");
}

// Requesting "B" twice returns the same registrar, and "A" gets a different one. registrarNames
// lists names in order of first request, so B comes before A rather than in sorted order.
TEST(EngineTest, OneRegistrarPerPluginNameRememberedInOrder) {
    orvela::testing::RunningEngine fixture;
    const auto first = fixture.engine->registrar("B");
    EXPECT_NE(first, nullptr);
    EXPECT_NE(fixture.engine->registrar("A"), first);
    EXPECT_EQ(fixture.engine->registrar("B"), first);
    EXPECT_EQ(fixture.engine->registrarNames(), (std::vector<std::string>{"B", "A"}));
}

// The fixture never shows the view, so no paint can present this frame. The frame must come later
// from the event loop, never synchronously inside scheduleFrame. After one frame the callback is
// used up: a second scheduleFrame plus drainEvents leaves the count at 1.
TEST(EngineTest, AHiddenViewPresentsItsFrameOffScreen) {
    orvela::testing::RunningEngine fixture;
    int frames = 0;
    fixture.engine->setNextFrameCallback([&] { ++frames; });
    fixture.engine->scheduleFrame();
    EXPECT_EQ(frames, 0) << "presented inside scheduleFrame";
    ASSERT_TRUE(waitUntil([&] { return frames == 1; }));
    // The callback runs once.
    fixture.engine->scheduleFrame();
    drainEvents();
    EXPECT_EQ(frames, 1);
}

// Once the view is shown at a nonzero size, the frame is expected to arrive through painting.
// waitUntil keeps the event loop turning so that the paint can happen.
TEST(EngineTest, AVisibleViewPresentsAFrameWhenItPaints) {
    orvela::testing::RunningEngine fixture;
    EngineView* view = fixture.engine->view();
    view->resize(200, 100);
    view->show();
    bool presented = false;
    fixture.engine->setNextFrameCallback([&] { presented = true; });
    fixture.engine->scheduleFrame();
    EXPECT_TRUE(waitUntil([&] { return presented; }));
}

// join() guarantees that post() has returned before the first check. ranOn still being null then
// proves that post only queues the task. After waitUntil, the task must have run on this test's
// thread, which owns the event loop.
TEST(EngineTest, NativeThreadsPostWorkToTheUiThread) {
    orvela::testing::RunningEngine fixture;
    client::UiTaskRunner runner(fixture.engine->nativeMessenger());
    std::atomic<QThread*> ranOn{nullptr};
    std::thread worker([&] { EXPECT_TRUE(runner.post([&] { ranOn = QThread::currentThread(); })); });
    worker.join();
    EXPECT_EQ(ranOn.load(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return ranOn.load() != nullptr; }));
    EXPECT_EQ(ranOn.load(), QThread::currentThread());
}

// The runner is destroyed before the event loop gets a chance to run its task. Draining events
// afterwards must not run it: tasks tied to a runner that is gone are dropped.
TEST(EngineTest, TasksOfARunnerThatIsGoneAreDropped) {
    orvela::testing::RunningEngine fixture;
    bool ran = false;
    {
        client::UiTaskRunner runner(fixture.engine->nativeMessenger());
        runner.post([&] { ran = true; });
    }
    drainEvents();
    EXPECT_FALSE(ran);
}

// AddRef keeps the handle alive past the engine's destruction at the end of the block. The C
// callbacks are capture-less lambdas converted to function pointers, so the counter is static and
// reset here. After shutdown, PostTask must refuse, never call the task, and call the release hook
// once before it returns. The last Release drops the test's own reference.
TEST(EngineTest, AfterShutdownTheMessengerRefusesWorkAndReleasesIt) {
    OrvelaMessengerRef messenger = nullptr;
    {
        orvela::testing::RunningEngine fixture;
        messenger = OrvelaMessengerAddRef(fixture.engine->nativeMessenger());
        EXPECT_TRUE(OrvelaMessengerIsAvailable(messenger));
    }
    EXPECT_FALSE(OrvelaMessengerIsAvailable(messenger));
    static int released = 0;
    released = 0;
    EXPECT_FALSE(OrvelaMessengerPostTask(
        messenger, [](void*) { FAIL() << "ran after shutdown"; }, [](void*) { ++released; }, nullptr));
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(OrvelaMessengerSend(messenger, "c", nullptr, 0));
    OrvelaMessengerRelease(messenger);
}

// The task is posted while the engine runs, and the engine is destroyed before any events are
// processed. Draining afterwards confirms that nothing runs late: the pending task's release hook
// fired exactly once and the task itself never ran.
TEST(EngineTest, PostedTasksPendingAtShutdownAreReleasedNotRun) {
    static int ran = 0;
    static int released = 0;
    ran = released = 0;
    {
        orvela::testing::RunningEngine fixture;
        EXPECT_TRUE(OrvelaMessengerPostTask(
            fixture.engine->nativeMessenger(), [](void*) { ++ran; }, [](void*) { ++released; }, nullptr));
    }
    drainEvents();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(released, 1);
}

// Removes its channel handler in its destructor, as plug-ins do.
class ChannelPlugin final : public client::Plugin {
public:
    // Registers a handler that answers success to every call. It also keeps its own messenger
    // reference, so the destructor can still ask whether the messenger is up when the engine
    // destroys the plug-in.
    ChannelPlugin(client::PluginRegistrar* registrar, std::vector<std::string>* log, std::string name)
        : channel_(registrar->messenger(), name), log_(log), name_(std::move(name)) {
        channel_.setMethodCallHandler(
            [](const codec::MethodCall&, std::unique_ptr<client::MethodResult> result) {
                result->success();
            });
        messenger_ = registrar->messenger()->ref();
    }
    // The log line records whether the messenger was still available at the moment of destruction;
    // the shutdown-order test reads this.
    ~ChannelPlugin() override {
        log_->push_back(name_ + (OrvelaMessengerIsAvailable(messenger_) ? " gone, messenger up"
                                                                        : " gone, messenger down"));
        channel_.setMethodCallHandler(nullptr);
    }

private:
    client::NativeMethodChannel channel_;
    // Borrowed from the test, which must keep the vector alive until the plug-in is destroyed.
    std::vector<std::string>* log_;
    std::string name_;
    OrvelaMessengerRef messenger_;
};

// Expected order: the application's view first, then the plug-ins in reverse order of registration
// (second before first), both while the messenger is still available.
TEST(EngineTest, ShutdownRemovesTheApplicationThenThePluginsThenTheMessenger) {
    std::vector<std::string> log;
    {
        orvela::testing::RunningEngine fixture;
        QObject::connect(fixture.engine->view(), &QObject::destroyed, [&] { log.push_back("view gone"); });
        for (const char* name : {"first", "second"}) {
            auto* registrar = fixture.registrar(name);
            registrar->addPlugin(std::make_unique<ChannelPlugin>(registrar, &log, name));
        }
    }
    EXPECT_EQ(log, (std::vector<std::string>{"view gone", "second gone, messenger up",
                                             "first gone, messenger up"}));
}

// The controller's width and height are in device pixels, and the view is sized in logical pixels.
// For example, at a ratio of 1.5 the expected size is 427 by 320, since 640/1.5 = 426.67 rounds to
// 427.
TEST(EngineTest, AViewControllerSizesTheViewAndRunsTheEngine) {
    auto controller = EngineViewController::create(
        640, 480, Engine::create(withApp(QStringLiteral(ORVELA_TEST_APP_LIBRARY))));
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->engine()->isRunning());
    const qreal ratio = controller->view()->devicePixelRatioF();
    EXPECT_EQ(controller->view()->size(), QSize(qRound(640 / ratio), qRound(480 / ratio)));
}

// Stderr is captured only to keep the output quiet; its content is not checked here.
TEST(EngineTest, AViewControllerIsNotMadeWhenTheEngineCannotRun) {
    ::testing::internal::CaptureStderr();
    auto controller = EngineViewController::create(
        640, 480, Engine::create(withApp(QStringLiteral("/nonexistent/app.so"))));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(controller, nullptr);
}

// Two lines are expected in this order: the engine's load failure, then the controller's own. Both
// engine() and nativeWindow() are null.
TEST(EngineClientTest, TheHostsViewControllerSaysWhenItCannotBeCreated) {
    client::EngineProject project("/nonexistent/data");
    ::testing::internal::CaptureStderr();
    client::ViewController controller(1280, 720, project);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(controller.engine(), nullptr);
    EXPECT_EQ(controller.nativeWindow(), nullptr);
    EXPECT_EQ(errors,
              "Failed to load the application: /nonexistent/data/app.so does not exist.\n"
              "Failed to create view controller.\n");
}

// Each path joins the data folder with a fixed file name. Arguments set after construction still
// show up in properties(), and entry_point stays null when none was given.
TEST(EngineClientTest, TheEngineProjectLaysOutTheDataFolder) {
    client::EngineProject project("data");
    project.setEntryPointArguments({"--config", "a.json"});
    const OrvelaEngineProperties properties = project.properties();
    EXPECT_STREQ(properties.app_library_path, "data/app.so");
    EXPECT_STREQ(properties.icu_data_path, "data/icudtl.dat");
    EXPECT_STREQ(properties.assets_path, "data/orvela_assets");
    EXPECT_EQ(properties.entry_point, nullptr);
    ASSERT_EQ(properties.entry_point_argc, 2);
    EXPECT_STREQ(properties.entry_point_argv[1], "a.json");
}

// Both a null pointer and a struct whose struct_size covers only the size field itself are
// refused.
TEST(EngineClientTest, CreatingAnEngineNeedsCompleteProperties) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(OrvelaEngineCreate(nullptr), nullptr);
    OrvelaEngineProperties tooSmall{};
    tooSmall.struct_size = sizeof(size_t);
    EXPECT_EQ(OrvelaEngineCreate(&tooSmall), nullptr);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("missing or incomplete"), std::string::npos) << errors;
}

TEST(EngineClientTest, RelativePathsAreResolvedAgainstTheExecutablesFolder) {
    client::EngineProject project("data");
    const OrvelaEngineProperties c = project.properties();
    // A relative path is joined to the given base folder, so "data/app.so" with "/opt/orvela"
    // becomes "/opt/orvela/data/app.so".
    const EngineProperties properties = EngineProperties::fromC(c, QStringLiteral("/opt/orvela"));
    EXPECT_EQ(properties.appLibraryPath, QStringLiteral("/opt/orvela/data/app.so"));
    EXPECT_EQ(properties.assetsPath, QStringLiteral("/opt/orvela/data/orvela_assets"));
}

}  // namespace
}  // namespace orvela::engine
