// The real orvela executable: its window under X, and the ways it refuses to start.
#include "tests/host/x11_windows.h"
#include "tests/support/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

namespace orvela::testing {
namespace {

using namespace std::chrono_literals;

const QString kExecutable = QStringLiteral(ORVELA_HOST_EXECUTABLE);
const QString kLibraryDir = QStringLiteral(ORVELA_HOST_LIBRARY_DIR);
const QString kDataDir = QStringLiteral(ORVELA_APP_DATA_DIR);

// Holds what runToEnd collects. The defaults apply only to a Finished that was never filled in,
// since runToEnd sets all four fields.
struct Finished {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString errors;
    QString output;
};

// Runs `program` to its end with a platform of its own (not the tests' offscreen one).
Finished runToEnd(const QString& program, const QStringList& arguments, const QString& platform,
                  const QProcessEnvironment& extra = {}) {
    // Starts from the tests' own environment, overrides the platform, then inserts `extra` last,
    // so anything in `extra` (even QT_QPA_PLATFORM) wins.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(extra);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // A run that does not end within 60 seconds is killed and waited for, so the child does not
    // outlive the QProcess. Its output is still read afterwards, and its status is then not
    // NormalExit.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitCode(), process.exitStatus(), QString::fromLocal8Bit(process.readAllStandardError()),
            QString::fromLocal8Bit(process.readAllStandardOutput())};
}

// A copy of the program in a folder of its own, with lib/ and data/ beside it as asked.
class Installation {
public:
    enum class App { present, missing };

    // The executable is copied, but the libraries are linked, each .so except the one named
    // `missingLibrary`. With App::missing, data/ is an empty folder, so nothing the program
    // expects there exists.
    explicit Installation(App app, const QString& missingLibrary = {}) {
        const QDir root(folder_.path());
        QFile::copy(kExecutable, program());
        // The copy takes the original's permissions so that it can be started.
        QFile::setPermissions(program(), QFile::permissions(kExecutable));
        root.mkdir(QStringLiteral("lib"));
        const auto libraries = QDir(kLibraryDir).entryInfoList({QStringLiteral("*.so")}, QDir::Files);
        for (const QFileInfo& library : libraries) {
            if (library.fileName() != missingLibrary) {
                QFile::link(library.absoluteFilePath(),
                            root.filePath(QStringLiteral("lib/") + library.fileName()));
            }
        }
        if (app == App::present) {
            QFile::link(kDataDir, root.filePath(QStringLiteral("data")));
        } else {
            root.mkdir(QStringLiteral("data"));
        }
    }

    // The copy is always named orvela inside the temporary folder. path() builds absolute names
    // under that folder, which the tests use to predict the paths in error messages.
    [[nodiscard]] QString program() const { return QDir(folder_.path()).filePath(QStringLiteral("orvela")); }
    [[nodiscard]] QString path(const QString& relative) const {
        return QDir(folder_.path()).filePath(relative);
    }

private:
    // The folder and everything linked into it are removed when the Installation is destroyed, so
    // it has to outlive the run that uses it.
    QTemporaryDir folder_;
};

// One window case: the name that labels the test, environment added to the host's, and the
// geometry and minimum size expected in physical pixels.
struct Expected {
    const char* name;
    QProcessEnvironment environment;
    QRect geometry;
    QSize minimumSize;
};

// Makes gtest print the case's name instead of the bytes of the struct.
void PrintTo(const Expected& e, std::ostream* os) {
    *os << e.name;
}

// Starts the host on the X server with `extra` in its environment and waits for its window.
std::optional<X11Windows::Window> startWithWindow(QProcess& process, X11Windows& display,
                                                  const QProcessEnvironment& extra) {
    // The child gets the xcb platform so that its window appears on the X server the test watches.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(extra);
    process.setProcessEnvironment(environment);
    process.start(kExecutable, {});
    std::optional<X11Windows::Window> window;
    QDeadlineTimer deadline(60s);
    // Polls about every 100 ms. waitForFinished(100) serves as the pause and returns early if the
    // host dies. The loop stops on a window, after 60 seconds, or when the process has ended. It
    // can return nullopt while the process is still running.
    while (!window && !deadline.hasExpired() && process.state() != QProcess::NotRunning) {
        process.waitForFinished(100);
        window = display.findViewable(QStringLiteral("Orvela"));
    }
    return window;
}

class HostWindowTest : public ::testing::TestWithParam<Expected> {};

TEST_P(HostWindowTest, OpensItsWindowAndExitsWithZeroWhenItIsClosed) {
    ORVELA_REQUIRE_SERVICE("x11");
    X11Windows display;
    ASSERT_TRUE(display.isConnected());
    // Any window titled Orvela that is already open would be mistaken for the new one, so the test
    // refuses to start.
    ASSERT_FALSE(display.findViewable(QStringLiteral("Orvela"))) << "another Orvela window is open";

    QProcess process;
    const std::optional<X11Windows::Window> window =
        startWithWindow(process, display, GetParam().environment);
    ASSERT_TRUE(window) << "no window; stderr: " << process.readAllStandardError().toStdString();

    // Scaled edges may round by one physical pixel.
    const QRect geometry = display.geometry(*window);
    const QRect expected = GetParam().geometry;
    EXPECT_LE(std::abs(geometry.left() - expected.left()), 1) << geometry.left();
    EXPECT_LE(std::abs(geometry.top() - expected.top()), 1) << geometry.top();
    EXPECT_LE(std::abs(geometry.width() - expected.width()), 1) << geometry.width();
    EXPECT_LE(std::abs(geometry.height() - expected.height()), 1) << geometry.height();
    // The minimum size is compared exactly, without the one-pixel slack of the edges.
    EXPECT_EQ(display.minimumSize(*window), GetParam().minimumSize);

    // Closing the window the way a window manager would must end the process normally with status
    // 0 within 30 seconds.
    display.requestClose(*window);
    ASSERT_TRUE(process.waitForFinished(30000)) << "still running after the window was closed";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// Only QT_SCALE_FACTOR is set; the rest comes from the system environment in startWithWindow. At
// 1.5 the minimum 720 x 540 becomes 1080 x 810, and 1280 x 720 becomes 1920 x 1080, the whole
// screen. A scaled origin of (15, 15) would push that past the screen's edge, so the expected
// origin is (0, 0).
QProcessEnvironment scaled(const char* factor) {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(factor));
    return environment;
}

// On the tests' 1920 x 1080 screen: origin, size and minimum are logical pixels scaled by the device
// pixel ratio, and a window larger than the screen's free area is fitted inside it.
INSTANTIATE_TEST_SUITE_P(
    Scales, HostWindowTest,
    ::testing::Values(Expected{"at_100_percent", {}, QRect(10, 10, 1280, 720), QSize(720, 540)},
                      Expected{"at_150_percent", scaled("1.5"), QRect(0, 0, 1920, 1080), QSize(1080, 810)}),
    [](const auto& info) { return std::string(info.param.name); });

// A name that labels the case and the signal sent to the running host.
struct EndRequest {
    const char* name;
    int signal;
};

void PrintTo(const EndRequest& e, std::ostream* os) {
    *os << e.name;
}

class HostSignalTest : public ::testing::TestWithParam<EndRequest> {};

// The end of a desktop session, Ctrl+C and a closed terminal end the program as closing its
// window does: an orderly end with status 0, not death by the signal.
TEST_P(HostSignalTest, EndsAsWhenTheWindowIsClosed) {
    ORVELA_REQUIRE_SERVICE("x11");
    X11Windows display;
    ASSERT_TRUE(display.isConnected());
    ASSERT_FALSE(display.findViewable(QStringLiteral("Orvela"))) << "another Orvela window is open";

    QProcess process;
    ASSERT_TRUE(startWithWindow(process, display, {})) << process.readAllStandardError().toStdString();
    ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();

    // The signal is sent only after the window is up. A normal exit with status 0 afterwards means
    // the host handled the signal: a process killed by it would report CrashExit.
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), GetParam().signal), 0);
    ASSERT_TRUE(process.waitForFinished(30000)) << "still running after the signal";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // A window still listed after the exit would fail the next test's check for an open Orvela
    // window.
    EXPECT_FALSE(display.findViewable(QStringLiteral("Orvela")));
}

INSTANTIATE_TEST_SUITE_P(Signals, HostSignalTest,
                         ::testing::Values(EndRequest{"SIGTERM", SIGTERM}, EndRequest{"SIGINT", SIGINT},
                                           EndRequest{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// The expected text names data/app.so under the copy's temporary folder, so the host looks for the
// application beside the copied program and not in the build's data folder.
TEST(HostStartTest, WithoutTheApplicationLibraryItSaysSoAndExitsWithOne) {
    const Installation installation(Installation::App::missing);
    const Finished finished = runToEnd(installation.program(), {}, QStringLiteral("offscreen"));
    EXPECT_EQ(finished.status, QProcess::NormalExit);
    EXPECT_EQ(finished.exitCode, 1);
    const QString expected = QStringLiteral(
                                 "Failed to load the application: %1 does not exist.\n"
                                 "Failed to create view controller.\n")
                                 .arg(installation.path(QStringLiteral("data/app.so")));
    EXPECT_TRUE(finished.errors.contains(expected)) << finished.errors.toStdString();
}

// The named plugin is simply not linked into lib/, and every other library is.
TEST(HostStartTest, WithoutAPluginLibraryTheLoaderNamesItAndNothingRuns) {
    const Installation installation(Installation::App::present, QStringLiteral("libpermora_plugin.so"));
    const Finished finished = runToEnd(installation.program(), {}, QStringLiteral("offscreen"));
    // The dynamic loader refuses to start the program (status 127), before any of its code runs.
    EXPECT_EQ(finished.status, QProcess::NormalExit);
    // Only a non-zero status is required, not a specific value.
    EXPECT_NE(finished.exitCode, 0);
    EXPECT_TRUE(
        finished.errors.contains(QStringLiteral("libpermora_plugin.so: cannot open shared object file")))
        << finished.errors.toStdString();
}

// This runs the built executable directly, with no Installation. Both the unreadable file's path
// and the view controller failure must appear on standard error.
TEST(HostStartTest, AConfigurationFileThatCannotBeReadStopsStartUpWithOne) {
    const Finished finished =
        runToEnd(kExecutable, {QStringLiteral("--config"), QStringLiteral("/nonexistent/orvela.json")},
                 QStringLiteral("offscreen"));
    EXPECT_EQ(finished.status, QProcess::NormalExit);
    EXPECT_EQ(finished.exitCode, 1);
    EXPECT_TRUE(finished.errors.contains(QStringLiteral("/nonexistent/orvela.json")))
        << finished.errors.toStdString();
    EXPECT_TRUE(finished.errors.contains(QStringLiteral("Failed to create view controller.")))
        << finished.errors.toStdString();
}

// The display variables are present but empty, not removed, so xcb has no server to reach. The
// platform is xcb because offscreen needs no display and would open its window anyway.
TEST(HostStartTest, WithoutADisplayTheWindowCannotOpenAndItExitsWithOne) {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DISPLAY"), QString());
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString());
    const Finished finished = runToEnd(kExecutable, {}, QStringLiteral("xcb"), environment);
    EXPECT_EQ(finished.status, QProcess::NormalExit);
    EXPECT_EQ(finished.exitCode, 1);
    EXPECT_TRUE(finished.errors.contains(QStringLiteral("Failed to open the window.")))
        << finished.errors.toStdString();
}

// The same empty display variables as the test above, shared by the command-line cases.
QProcessEnvironment withoutDisplay() {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DISPLAY"), QString());
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString());
    return environment;
}

// A question asked on the command line and its expected answer. Each string in `output` must
// appear in standard output. An empty `error` checks nothing, since QString::contains is true for
// an empty string.
struct Asked {
    const char* name;
    QStringList arguments;
    int exitCode;
    // What standard output holds (help and version) or standard error contains (a refusal).
    QStringList output;
    QString error;
};

void PrintTo(const Asked& a, std::ostream* os) {
    *os << a.name;
}

class HostCommandLineTest : public ::testing::TestWithParam<Asked> {};

// Help and version need no display: they are answered before the window system is touched.
TEST_P(HostCommandLineTest, AnswersOnTheConsole) {
    const Asked& asked = GetParam();
    // Running with xcb and no display makes the test fail if help or version waited for the window
    // system: the host would then print the window failure and exit with 1.
    const Finished finished = runToEnd(kExecutable, asked.arguments, QStringLiteral("xcb"), withoutDisplay());
    EXPECT_EQ(finished.status, QProcess::NormalExit);
    EXPECT_EQ(finished.exitCode, asked.exitCode) << finished.errors.toStdString();
    for (const QString& expected : asked.output)
        EXPECT_TRUE(finished.output.contains(expected)) << finished.output.toStdString();
    EXPECT_TRUE(finished.errors.contains(asked.error)) << finished.errors.toStdString();
}

// Only these fragments are required, each anywhere in standard output, so the rest of the help
// text can change.
const QStringList kHelp{QStringLiteral("Usage: "),          QStringLiteral("--config <FILE>"),
                        QStringLiteral("--version"),        QStringLiteral("[location]"),
                        QStringLiteral("orvela:/settings"), QStringLiteral("/etc/orvela/config.json")};
// The version line is "orvela " joined to ORVELA_VERSION by literal concatenation, and it must end
// with its newline.
const QStringList kVersion{QStringLiteral("orvela " ORVELA_VERSION "\n")};

INSTANTIATE_TEST_SUITE_P(
    Questions, HostCommandLineTest,
    ::testing::Values(
        Asked{"help", {QStringLiteral("--help")}, 0, kHelp, {}},
        Asked{"short_help", {QStringLiteral("-h")}, 0, kHelp, {}},
        Asked{"help_after_a_location", {QStringLiteral("/settings"), QStringLiteral("--help")}, 0, kHelp, {}},
        Asked{"version", {QStringLiteral("--version")}, 0, kVersion, {}},
        Asked{"short_version", {QStringLiteral("-v")}, 0, kVersion, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The refusal names the option without its leading dashes, and the host exits with 1.
TEST(HostStartTest, AnUnknownOptionIsRefusedWithOne) {
    const Finished finished =
        runToEnd(kExecutable, {QStringLiteral("--no-such-option")}, QStringLiteral("offscreen"));
    EXPECT_EQ(finished.status, QProcess::NormalExit);
    EXPECT_EQ(finished.exitCode, 1);
    EXPECT_TRUE(finished.errors.contains(QStringLiteral("Unknown option 'no-such-option'.")))
        << finished.errors.toStdString();
}

}  // namespace
}  // namespace orvela::testing
