// The main window in-process (offscreen platform) with the real engine, application and plug-ins.
#include "host/linux/main_window.h"
#include "engine/engine.h"
#include "host/common/plugin_registrant.h"
#include "tests/support/test_support.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>

namespace orvela::host {
namespace {

using orvela::testing::waitUntil;

// Builds the project from the test data folder compiled in as ORVELA_TEST_DATA_DIR; the engine
// needs this data to start, and a path without it makes open() fail, as the last test shows.
client::EngineProject testProject() {
    return client::EngineProject(ORVELA_TEST_DATA_DIR);
}

// Turns the view controller's opaque engine handle back into the engine object. It needs a live
// view controller, since viewController() returns null once the window is closed.
engine::Engine* engineOf(const MainWindow& window) {
    return reinterpret_cast<engine::Engine*>(window.viewController()->engine()->ref());
}

TEST(MinimumLogicalSizeTest, IsTheSmallestThatShowsAsTheWholePhysicalSize) {
    struct Case {
        qreal ratio;
        QSize expected;
    };
    // Worked example for 1.5: 853 × 1.5 = 1279.5, which rounds to 1280, while 852 × 1.5 = 1278
    // falls short; for 1.75: 732 × 1.75 = 1281 but 731 × 1.75 rounds to 1279.
    for (const Case& c : {Case{1.0, {1280, 720}}, Case{1.25, {1024, 576}}, Case{1.5, {853, 480}},
                          Case{1.75, {732, 412}}, Case{2.0, {640, 360}}}) {
        const QSize logical = minimumLogicalSize(kMinimumPhysicalSize, c.ratio);
        EXPECT_EQ(logical, c.expected) << c.ratio;
        EXPECT_GE(qRound(logical.width() * c.ratio), 1280) << c.ratio;
        // Only the width is checked for being the smallest; the height just has to cover 720.
        EXPECT_LT(qRound((logical.width() - 1) * c.ratio), 1280) << c.ratio;
        EXPECT_GE(qRound(logical.height() * c.ratio), 720) << c.ratio;
    }
}

TEST(MainWindowTest, StaysHiddenUntilTheFirstFrameAndThenShows) {
    MainWindow window(testProject());
    ASSERT_TRUE(window.open(QStringLiteral("Orvela"), QPoint(10, 10), QSize(1280, 720)));
    // open() returns with the window still hidden, so showing it must wait on the engine's first
    // frame rather than happen inside open().
    EXPECT_FALSE(window.isVisible());
    ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Orvela"));
    const QRect available = window.screen()->availableGeometry();
    // The window may be as wide as the 1280 asked for even on a narrower screen, but no wider than
    // the larger of the two.
    EXPECT_LE(window.width(), std::max(available.width(), 1280));
    EXPECT_EQ(window.minimumSize(), minimumWindowSize(available));
}

TEST(WindowPlacementTest, OpensInsideTheScreensFreeArea) {
    struct Case {
        const char* name;
        QRect available;
        QRect expected;
    };
    const QPoint origin(10, 10);
    const QSize asked(1280, 720);
    // Each case moves the origin into the free area first and shrinks only when the size still
    // does not fit: the panel pushes y from 10 to 32, the second screen pushes x to 1920, and the
    // netbook keeps the origin at 0,0 but cuts the size to 1024x600.
    for (const Case& c : {
             Case{"room to spare", {0, 0, 1920, 1080}, {10, 10, 1280, 720}},
             Case{"just fits after a move", {0, 0, 1280, 720}, {0, 0, 1280, 720}},
             Case{"a netbook", {0, 0, 1024, 600}, {0, 0, 1024, 600}},
             Case{"a panel on top", {0, 32, 1366, 736}, {10, 32, 1280, 720}},
             Case{"a second screen", {1920, 0, 1366, 768}, {1920, 10, 1280, 720}},
             Case{"tinier than the minimum", {0, 0, 640, 400}, {0, 0, 640, 400}},
         }) {
        EXPECT_EQ(windowPlacement(origin, asked, c.available), c.expected) << c.name;
        EXPECT_TRUE(c.available.contains(windowPlacement(origin, asked, c.available))) << c.name;
    }
    // The minimum falls back to the free area when the screen is smaller than kMinimumSize, so the
    // 1024x600 netbook case above still holds the minimum.
    EXPECT_EQ(minimumWindowSize({0, 0, 1920, 1080}), kMinimumSize);
    EXPECT_EQ(minimumWindowSize({0, 0, 640, 400}), QSize(640, 400));
    EXPECT_LE(kMinimumSize.width(), 1024);
    EXPECT_LE(kMinimumSize.height(), 600);
}

TEST(MainWindowTest, RegistersThePluginsInTheirOrder) {
    MainWindow window(testProject());
    ASSERT_TRUE(window.open(QStringLiteral("Orvela"), QPoint(10, 10), QSize(1280, 720)));
    // The comparison covers order as well as names, so registering the plug-ins in another order
    // fails.
    EXPECT_EQ(
        engineOf(window)->registrarNames(),
        (std::vector<std::string>{kRelivoPluginName, kVoxlanePluginName, kFilePickerPluginName,
                                  kPermoraPluginName, kCrashReportingPluginName, kUrlLauncherPluginName}));
}

TEST(MainWindowTest, EmbedsTheEngineViewOverTheWholeWindow) {
    MainWindow window(testProject());
    ASSERT_TRUE(window.open(QStringLiteral("Orvela"), QPoint(10, 10), QSize(1280, 720)));
    ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
    auto* view = static_cast<QWidget*>(window.viewController()->nativeWindow());
    EXPECT_EQ(view->parentWidget(), &window);
    EXPECT_EQ(view->geometry(), window.rect());
    window.resize(1500, 900);
    // The embedded view follows a resize only later, which is why this waits instead of checking
    // at once.
    ASSERT_TRUE(waitUntil([&] { return view->geometry() == window.rect(); }));
}

TEST(MainWindowTest, ASystemFontChangeReloadsTheEnginesFontsAndRedraws) {
    MainWindow window(testProject());
    ASSERT_TRUE(window.open(QStringLiteral("Orvela"), QPoint(10, 10), QSize(1280, 720)));
    ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
    bool redrawn = false;
    // The callback is set before the event is sent, so the redraw that follows the font reload is
    // the frame it sees.
    engineOf(window)->setNextFrameCallback([&] { redrawn = true; });
    QEvent fontChange(QEvent::ApplicationFontChange);
    QGuiApplication::sendEvent(&window, &fontChange);
    EXPECT_TRUE(waitUntil([&] { return redrawn; }));
}

TEST(MainWindowTest, ClosingShutsTheEngineDown) {
    MainWindow window(testProject());
    ASSERT_TRUE(window.open(QStringLiteral("Orvela"), QPoint(10, 10), QSize(1280, 720)));
    ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
    // The QPointer goes null when the engine object is destroyed, so the check right after close()
    // shows the engine is torn down inside close() itself.
    QPointer<engine::Engine> engine(engineOf(window));
    window.close();
    EXPECT_EQ(window.viewController(), nullptr);
    EXPECT_TRUE(engine.isNull());
}

TEST(MainWindowTest, DoesNotOpenWhenTheEngineCannotStart) {
    MainWindow window(client::EngineProject("/nonexistent/data"));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(window.open(QStringLiteral("Orvela"), QPoint(10, 10), QSize(1280, 720)));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Failed to create view controller."), std::string::npos) << errors;
    EXPECT_EQ(window.viewController(), nullptr);
}

}  // namespace
}  // namespace orvela::host
