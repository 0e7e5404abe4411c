// The Windows host under Wine: orvela.exe, cross-built with MinGW-w64 together with a test engine
// and test plug-ins (tests/host/windows), runs in the tests' X display. The engine and plug-ins
// record what the host asks of them; the engine also drives the window (resize, DPI change,
// theme change, close) from ORVELA_TEST_SCRIPT once it is shown.
//
// One Wine prefix serves the whole run (making one takes 10 to 25 s), with a wineserver kept
// running. Without Wine or the cross compiler the tests are skipped, except under CI=true, where
// that is a failure.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace orvela::testing {
namespace {

const QString kSourceDir = QStringLiteral(ORVELA_SOURCE_DIR);
const QString kCrossBuildDir = QStringLiteral(ORVELA_WINDOWS_BUILD_DIR);
// A key made for these tests only: the build puts it into the program's resources.
const QString kUpdateKey = QStringLiteral("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
constexpr int kProcessTimeoutMs = 60000;

struct Finished {
    int exitCode = -1;
    QString output;
    QString errors;
};

Finished runProcess(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment, const QString& folder = {},
                    int timeoutMs = kProcessTimeoutMs) {
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {-1, {}, program + QStringLiteral(" did not finish in time")};
    }
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {code, QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// The cross build and the Wine prefix, made once for all tests.
class WineSession {
public:
    static WineSession& instance() {
        if (!session_)
            session_.reset(new WineSession);
        return *session_;
    }

    // Stops the wineserver and removes the prefix, while the application object still exists.
    static void shutDown() { session_.reset(); }

    // Empty when ready; otherwise why not.
    [[nodiscard]] const QString& problem() const { return problem_; }
    [[nodiscard]] bool mustFail() const { return mustFail_; }
    [[nodiscard]] QString binaryDir() const { return kCrossBuildDir + QStringLiteral("/bin"); }

    [[nodiscard]] QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WINEPREFIX"), prefix_->path());
        environment.insert(QStringLiteral("WINEARCH"), QStringLiteral("win64"));
        environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        // No Mono or Gecko prompts; dwmapi.dll from the program's folder (the recording stand-in).
        environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml=;dwmapi=n"));
        return environment;
    }

    Finished wine(const QStringList& arguments, const QProcessEnvironment& extra = {}) const {
        QProcessEnvironment environment = this->environment();
        environment.insert(extra);
        return runProcess(QStringLiteral("wine"), arguments, environment);
    }

    // The system settings the host reads, changed only when they differ from what is set.
    void setDpi(int dpi) {
        if (dpi == dpi_)
            return;
        setRegistryValue(QStringLiteral("HKCU\\Control Panel\\Desktop"), QStringLiteral("LogPixels"), dpi);
        dpi_ = dpi;
    }

    void setLightTheme(std::optional<int> light) {
        if (lightKnown_ && light == light_)
            return;
        const QString key =
            QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");
        if (light) {
            setRegistryValue(key, QStringLiteral("AppsUseLightTheme"), *light);
        } else {
            wine({QStringLiteral("reg"), QStringLiteral("delete"), key, QStringLiteral("/v"),
                  QStringLiteral("AppsUseLightTheme"), QStringLiteral("/f")});
        }
        light_ = light;
        lightKnown_ = true;
    }

    // After a program changed the setting itself.
    void forgetLightTheme() { lightKnown_ = false; }

    ~WineSession() {
        if (prefix_)
            runProcess(QStringLiteral("wineserver"), {QStringLiteral("-k")}, environment());
    }

private:
    WineSession() {
        mustFail_ = qEnvironmentVariable("CI") == QLatin1String("true");
        for (const char* tool :
             {"wine", "wineserver", "x86_64-w64-mingw32-g++-posix", "x86_64-w64-mingw32-windres"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                problem_ = QStringLiteral("%1 is not installed (scripts/setup installs it)")
                               .arg(QLatin1String(tool));
                return;
            }
        }
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            problem_ = QStringLiteral("needs an X display (run under scripts/test)");
            return;
        }
        mustFail_ = true;  // from here on, anything that goes wrong is a fault
        if (!build())
            return;
        prepareWine();
    }

    bool build() {
        const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        Finished configured = runProcess(QStringLiteral("cmake"),
                                         {QStringLiteral("--preset"), QStringLiteral("windows-cross"),
                                          QStringLiteral("-DORVELA_UPDATE_PUBLIC_KEY=") + kUpdateKey},
                                         environment, kSourceDir, 300000);
        if (configured.exitCode != 0) {
            problem_ = QStringLiteral("configuring the cross build failed:\n") + configured.output +
                       configured.errors;
            return false;
        }
        Finished built = runProcess(QStringLiteral("cmake"), {QStringLiteral("--build"), kCrossBuildDir},
                                    environment, {}, 900000);
        if (built.exitCode != 0) {
            problem_ = QStringLiteral("the cross build failed:\n") + built.output + built.errors;
            return false;
        }
        return true;
    }

    void prepareWine() {
        prefix_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orvela-wine-XXXXXX"));
        // A server that stays between programs, which then start in a fraction of a second; it
        // leaves by itself a minute after the last one should this test program die.
        runProcess(QStringLiteral("wineserver"), {QStringLiteral("-p60")}, environment());
        const Finished booted = wine({QStringLiteral("wineboot"), QStringLiteral("-i")});
        if (booted.exitCode != 0) {
            problem_ = QStringLiteral("wineboot failed: ") + booted.errors;
            return;
        }
        // Windows 10; no window manager wait on every DestroyWindow; no crash dialog that hangs;
        // Chinese text in a CJK font; 96 dpi.
        QFile settings(prefix_->filePath(QStringLiteral("settings.reg")));
        settings.open(QIODevice::WriteOnly);
        settings.write(
            "REGEDIT4\n\n"
            "[HKEY_CURRENT_USER\\Software\\Wine]\n\"Version\"=\"win10\"\n\n"
            "[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n\"Managed\"=\"N\"\n\n"
            "[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\n\"ShowCrashDialog\"=dword:00000000\n\n"
            "[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\n\"Microsoft YaHei\"=\"Noto Sans CJK "
            "SC\"\n\n"
            "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"LogPixels\"=dword:00000060\n");
        settings.close();
        const Finished applied = wine({QStringLiteral("regedit"), QStringLiteral("/S"), settings.fileName()});
        if (applied.exitCode != 0)
            problem_ = QStringLiteral("the Wine settings could not be applied: ") + applied.errors;
    }

    void setRegistryValue(const QString& key, const QString& name, int value) {
        wine({QStringLiteral("reg"), QStringLiteral("add"), key, QStringLiteral("/v"), name,
              QStringLiteral("/t"), QStringLiteral("REG_DWORD"), QStringLiteral("/d"), QString::number(value),
              QStringLiteral("/f")});
    }

    static inline std::unique_ptr<WineSession> session_;

    QString problem_;
    bool mustFail_ = false;
    std::unique_ptr<QTemporaryDir> prefix_;
    int dpi_ = 96;
    std::optional<int> light_;  // a new prefix has no "AppsUseLightTheme"
    bool lightKnown_ = true;
};

class WineSessionEnd final : public ::testing::Environment {
public:
    void TearDown() override { WineSession::shutDown(); }
};
[[maybe_unused]] ::testing::Environment* const kWineSessionEnd =
    ::testing::AddGlobalTestEnvironment(new WineSessionEnd);

#define ORVELA_REQUIRE_WINE()                                 \
    do {                                                      \
        const WineSession& session = WineSession::instance(); \
        if (!session.problem().isEmpty()) {                   \
            if (session.mustFail())                           \
                FAIL() << session.problem().toStdString();    \
            GTEST_SKIP() << session.problem().toStdString();  \
        }                                                     \
    } while (false)

// orvela.exe in a folder of its own with the engine and plug-in libraries and a "data" folder,
// as installed; parts can be left out.
struct Omit {
    bool data = false;
    QString library;
};

class Installation {
public:
    explicit Installation(const Omit& omit = {}) {
        const QDir binaries(WineSession::instance().binaryDir());
        const QStringList files =
            binaries.entryList({QStringLiteral("*.exe"), QStringLiteral("*.dll")}, QDir::Files);
        for (const QString& file : files) {
            if (file != omit.library)
                QFile::link(binaries.filePath(file), path(file));
        }
        if (!omit.data) {
            QDir(folder_.path()).mkpath(QStringLiteral("data/orvela_assets"));
            for (const char* file : {"data/app.so", "data/icudtl.dat"}) {
                QFile touched(path(QString::fromLatin1(file)));
                touched.open(QIODevice::WriteOnly);
            }
        }
    }

    [[nodiscard]] QString path(const QString& relative) const {
        return QDir(folder_.path()).filePath(relative);
    }

    // The record the test engine, plug-ins and dwmapi.dll wrote, as its lines.
    [[nodiscard]] QStringList record() const {
        QFile file(path(QStringLiteral("record.txt")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    struct Run {
        Finished finished;
        QStringList record;
    };

    // Runs orvela.exe (through launch.exe when `launched`, for arguments Unix cannot pass).
    Run run(const QString& script, const QStringList& arguments = {}, const QProcessEnvironment& extra = {},
            bool launched = false) const {
        QFile::remove(path(QStringLiteral("record.txt")));
        QProcessEnvironment environment;
        environment.insert(
            QStringLiteral("ORVELA_TEST_LOG"),
            QStringLiteral("Z:") +
                path(QStringLiteral("record.txt")).replace(QLatin1Char('/'), QLatin1Char('\\')));
        environment.insert(QStringLiteral("ORVELA_TEST_SCRIPT"), script);
        environment.insert(extra);
        QStringList command = {path(QStringLiteral("orvela.exe"))};
        if (launched)
            command.prepend(path(QStringLiteral("launch.exe")));
        const Finished finished = WineSession::instance().wine(command + arguments, environment);
        return {finished, record()};
    }

private:
    QTemporaryDir folder_;
};

// The lines of `record` that start with `prefix`.
QStringList linesStartingWith(const QStringList& record, const char* prefix) {
    QStringList lines;
    for (const QString& line : record) {
        if (line.startsWith(QLatin1String(prefix)))
            lines << line;
    }
    return lines;
}

// "client 0 0 W H" -> "WxH"
QString sizeOf(const QString& line) {
    const QStringList parts = line.split(QLatin1Char(' '));
    return parts.size() == 5 ? parts[3] + QLatin1Char('x') + parts[4] : QString();
}

std::string show(const Installation::Run& run) {
    return ("exit code " + QString::number(run.finished.exitCode) + "\nstderr:\n" + run.finished.errors +
            "\nrecord:\n" + run.record.join(QLatin1Char('\n')))
        .toStdString();
}

TEST(WineHostTest, StartsHiddenRegistersThePluginsInOrderAndShowsAfterTheFirstFrame) {
    ORVELA_REQUIRE_WINE();
    WineSession::instance().setDpi(96);
    WineSession::instance().setLightTheme(std::nullopt);
    const Installation installation;
    const Installation::Run run = installation.run(QStringLiteral("rect close"));
    ASSERT_EQ(run.finished.exitCode, 0) << show(run);

    const QStringList expected = {
        QStringLiteral(
            "engine-create assets=data\\orvela_assets icu=data\\icudtl.dat app=data\\app.so entry="),
        QStringLiteral("view-controller-create %1")
            .arg(sizeOf(linesStartingWith(run.record, "client ").value(0))),
        QStringLiteral("registrar RelivoPluginCApi"),
        QStringLiteral("plugin RelivoPluginCApiRegisterWithRegistrar with RelivoPluginCApi"),
        QStringLiteral("update-key ") + kUpdateKey,
        QStringLiteral("registrar VoxlanePluginCApi"),
        QStringLiteral("plugin VoxlanePluginCApiRegisterWithRegistrar with VoxlanePluginCApi"),
        QStringLiteral("registrar FilePickerPlugin"),
        QStringLiteral("plugin FilePickerPluginRegisterWithRegistrar with FilePickerPlugin"),
        QStringLiteral("registrar PermoraPluginCApi"),
        QStringLiteral("plugin PermoraPluginCApiRegisterWithRegistrar with PermoraPluginCApi"),
        // Crash reporting: the registrar is taken, nothing registers with it.
        QStringLiteral("registrar CrashReportingPlugin"),
        QStringLiteral("registrar UrlLauncherPlugin"),
        QStringLiteral("plugin UrlLauncherPluginRegisterWithRegistrar with UrlLauncherPlugin"),
        // The view is the window's child, and the window is still hidden while the frame is pending.
        QStringLiteral("force-redraw parent=ORVELA_RUNNER_WINDOW visible=0"),
        QStringLiteral("frame-presented"),
        QStringLiteral("shown visible=1"),
    };
    EXPECT_EQ(run.record.mid(0, expected.size()), expected) << show(run);
    // Closing shuts the engine down.
    EXPECT_EQ(run.record.mid(run.record.size() - 2),
              QStringList({QStringLiteral("view-controller-destroy"), QStringLiteral("engine-destroy")}))
        << show(run);
    // No console, no debugger: nothing to attach to.
    EXPECT_TRUE(linesStartingWith(run.record, "resync-output-streams").isEmpty());
}

struct DpiCase {
    int dpi;
    const char* window;  // x y width height, physical pixels
};

void PrintTo(const DpiCase& c, std::ostream* os) {
    *os << c.dpi << " dpi";
}

class WineHostDpiTest : public ::testing::TestWithParam<DpiCase> {};

TEST_P(WineHostDpiTest, OpensScaledForTheMonitorAndKeepsTheMinimumSizeInPhysicalPixels) {
    ORVELA_REQUIRE_WINE();
    WineSession::instance().setDpi(GetParam().dpi);
    const Installation installation;
    const Installation::Run run = installation.run(QStringLiteral("rect minmax resize:200:100 rect close"));
    WineSession::instance().setDpi(96);
    ASSERT_EQ(run.finished.exitCode, 0) << show(run);

    const QStringList windows = linesStartingWith(run.record, "window ");
    const QStringList clients = linesStartingWith(run.record, "client ");
    const QStringList views = linesStartingWith(run.record, "view ");
    ASSERT_EQ(windows.size(), 2) << show(run);
    ASSERT_EQ(clients.size(), 2) << show(run);
    ASSERT_EQ(views.size(), 2) << show(run);
    EXPECT_EQ(windows[0], QStringLiteral("window ") + QLatin1String(GetParam().window));
    // The view controller is made for the client area, and the view fills it.
    EXPECT_TRUE(run.record.contains(QStringLiteral("view-controller-create ") + sizeOf(clients[0])))
        << show(run);
    EXPECT_EQ(views[0].mid(5), clients[0].mid(7));

    // Only the minimum tracking size is set; the marked limits stay as they were.
    EXPECT_TRUE(
        run.record.contains(QStringLiteral("minmax min 1280x720 max 3001x3002 at -7,-8 track 4001x4002")))
        << show(run);
    // Made as small as possible, it stays 1280 x 720 physical pixels, with the view following.
    EXPECT_TRUE(windows[1].endsWith(QStringLiteral(" 1280 720"))) << show(run);
    EXPECT_EQ(views[1].mid(5), clients[1].mid(7));
}

INSTANTIATE_TEST_SUITE_P(Scales, WineHostDpiTest,
                         ::testing::Values(DpiCase{96, "10 10 1280 720"}, DpiCase{144, "15 15 1920 1080"}),
                         [](const auto& info) { return std::to_string(info.param.dpi) + "dpi"; });

TEST(WineHostTest, FollowsDpiChangesFontChangesActivationAndLetsTheEngineConsumeMessages) {
    ORVELA_REQUIRE_WINE();
    WineSession::instance().setDpi(96);
    const Installation installation;
    const Installation::Run run =
        installation.run(QStringLiteral("dpi:144:100:120:2020:1200 rect font probe activate close"));
    ASSERT_EQ(run.finished.exitCode, 0) << show(run);

    // The suggested rectangle, as it is.
    EXPECT_EQ(linesStartingWith(run.record, "window "),
              QStringList{QStringLiteral("window 100 120 1920 1080")})
        << show(run);
    const QStringList clients = linesStartingWith(run.record, "client ");
    ASSERT_EQ(clients.size(), 1);
    EXPECT_EQ(linesStartingWith(run.record, "view "),
              QStringList{QStringLiteral("view ") + clients[0].mid(7)});
    EXPECT_TRUE(run.record.contains(QStringLiteral("reload-system-fonts"))) << show(run);
    EXPECT_TRUE(run.record.contains(QStringLiteral("probe 4242"))) << show(run);
    EXPECT_TRUE(run.record.contains(QStringLiteral("focus view"))) << show(run);
}

TEST(WineHostTest, PassesTheArgumentsAsUtf8AndAnUnconvertibleOneAsEmpty) {
    ORVELA_REQUIRE_WINE();
    const Installation installation;
    const Installation::Run run =
        installation.run(QStringLiteral("close"),
                         {QStringLiteral("你好"), QStringLiteral("\\uD800"), QStringLiteral("a b"),
                          QStringLiteral("\\uD83D\\uDE00"), QStringLiteral("--config")},
                         {}, true);
    ASSERT_EQ(run.finished.exitCode, 0) << show(run);
    EXPECT_EQ(linesStartingWith(run.record, "argument "),
              QStringList({QStringLiteral("argument 1 [你好]"), QStringLiteral("argument 2 []"),
                           QStringLiteral("argument 3 [a b]"), QStringLiteral("argument 4 [😀]"),
                           QStringLiteral("argument 5 [--config]")}))
        << show(run);
    EXPECT_TRUE(run.finished.errors.contains(
        QStringLiteral("Argument 2 is not valid UTF-16; the application receives it as an empty text.")))
        << show(run);
}

struct FailureCase {
    const char* name;
    const char* engineFailure;  // ORVELA_TEST_ENGINE_FAIL
    Omit omit;
    int exitCode;
    const char* message;
    bool engineCreated;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class WineHostFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WineHostFailureTest, StopsWithAClearExitCodeAndMessageAndNeverShowsTheWindow) {
    ORVELA_REQUIRE_WINE();
    const FailureCase& c = GetParam();
    const Installation installation(c.omit);
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("ORVELA_TEST_ENGINE_FAIL"), QString::fromLatin1(c.engineFailure));
    // The loader's own message about a missing library.
    if (!c.omit.library.isEmpty())
        extra.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("err+module"));
    const Installation::Run run = installation.run(QStringLiteral("close"), {}, extra);

    EXPECT_EQ(run.finished.exitCode, c.exitCode) << show(run);
    EXPECT_TRUE(run.finished.errors.contains(QString::fromUtf8(c.message))) << show(run);
    EXPECT_EQ(!linesStartingWith(run.record, "engine-create").isEmpty(), c.engineCreated) << show(run);
    EXPECT_TRUE(linesStartingWith(run.record, "registrar").isEmpty()) << show(run);
    EXPECT_TRUE(linesStartingWith(run.record, "shown").isEmpty()) << show(run);
    // Whatever was started is shut down again.
    EXPECT_EQ(run.record.count(QStringLiteral("engine-destroy")),
              linesStartingWith(run.record, "view-controller-create").size())
        << show(run);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, WineHostFailureTest,
    ::testing::Values(
        FailureCase{"engine_cannot_start", "engine", {}, 1, "Failed to create view controller.", true},
        FailureCase{
            "no_view_controller", "view-controller", {}, 1, "Failed to create view controller.", true},
        FailureCase{
            "view_controller_without_view", "view", {}, 1, "The engine's view controller has no view.", true},
        FailureCase{"data_folder_missing",
                    "",
                    {true, {}},
                    1,
                    "The folder \"data\" is missing beside the program",
                    false},
        // The loader refuses to start the program: STATUS_DLL_NOT_FOUND (0xC0000135), cut to 8 bits.
        FailureCase{"plugin_library_missing",
                    "",
                    {false, QStringLiteral("voxlane_plugin.dll")},
                    0x35,
                    "voxlane_plugin.dll",
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

struct ThemeCase {
    const char* name;
    std::optional<int> light;  // "AppsUseLightTheme" at start; none: the value is missing
    const char* changedTo;     // the setting while the program runs
    QStringList attributes;    // what the title bar was set to, in order
};

void PrintTo(const ThemeCase& c, std::ostream* os) {
    *os << c.name;
}

class WineHostThemeTest : public ::testing::TestWithParam<ThemeCase> {};

TEST_P(WineHostThemeTest, SetsTheDarkTitleBarFromTheSettingAndFollowsItsChanges) {
    ORVELA_REQUIRE_WINE();
    const ThemeCase& c = GetParam();
    WineSession::instance().setLightTheme(c.light);
    const Installation installation;
    const Installation::Run run =
        installation.run(QStringLiteral("theme:%1 close").arg(QLatin1String(c.changedTo)));
    // The engine changed the setting.
    WineSession::instance().forgetLightTheme();
    ASSERT_EQ(run.finished.exitCode, 0) << show(run);
    EXPECT_EQ(linesStartingWith(run.record, "dwm-set-window-attribute"), c.attributes) << show(run);
}

const QString kDark = QStringLiteral("dwm-set-window-attribute 20 1");
const QString kLight = QStringLiteral("dwm-set-window-attribute 20 0");

INSTANTIATE_TEST_SUITE_P(Settings, WineHostThemeTest,
                         ::testing::Values(ThemeCase{"dark_then_light", 0, "1", {kDark, kLight}},
                                           ThemeCase{"light_then_dark", 1, "0", {kLight, kDark}},
                                           ThemeCase{"missing_then_dark", std::nullopt, "0", {kDark}},
                                           ThemeCase{"dark_then_missing", 0, "none", {kDark}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WineHostTest, CarriesTheVersionManifestIconAndUpdateKeyResources) {
    ORVELA_REQUIRE_WINE();
    const QString folder = WineSession::instance().binaryDir();
    const Finished read = WineSession::instance().wine(
        {folder + QStringLiteral("/resource_reader.exe"), folder + QStringLiteral("/orvela.exe")});
    ASSERT_EQ(read.exitCode, 0) << read.errors.toStdString();
    QMap<QString, QString> values;
    for (const QString& line : read.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));

    const QMap<QString, QString> expected = {
        {QStringLiteral("Translation"), QStringLiteral("080404b0")},
        {QStringLiteral("FixedFileVersion"), QStringLiteral("1.1.7.37")},
        {QStringLiteral("FixedProductVersion"), QStringLiteral("1.1.7.37")},
        {QStringLiteral("FileDescription"), QStringLiteral("Orvela客户端")},
        {QStringLiteral("FileVersion"), QStringLiteral("1.1.7+37")},
        {QStringLiteral("ProductVersion"), QStringLiteral("1.1.7+37")},
        {QStringLiteral("InternalName"), QStringLiteral("orvela")},
        {QStringLiteral("OriginalFilename"), QStringLiteral("orvela.exe")},
        {QStringLiteral("ProductName"), QStringLiteral("Orvela")},
        {QStringLiteral("IconGroup101"), QStringLiteral("zh-CN")},
        {QStringLiteral("Icon101Loads"), QStringLiteral("yes")},
        // 44 bytes, no terminating NUL, read back by the update plug-in's own code.
        {QStringLiteral("UpdateKeyBytes"), QStringLiteral("44")},
        {QStringLiteral("UpdateKeyRaw"), kUpdateKey},
        {QStringLiteral("UpdateKey"), kUpdateKey},
    };
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(values.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_FALSE(values.value(QStringLiteral("CompanyName")).isEmpty());
    EXPECT_FALSE(values.value(QStringLiteral("LegalCopyright")).isEmpty());

    const QString manifest = values.value(QStringLiteral("Manifest"));
    for (const char* part :
         {R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)", ">PerMonitorV2</dpiAwareness>",
          // Windows 10 and later
          R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)"}) {
        EXPECT_TRUE(manifest.contains(QLatin1String(part))) << part << "\nin: " << manifest.toStdString();
    }
}

// Test programs that check themselves under Wine (tests/host/windows/check.h).
class WineProgramTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WineProgramTest, PassesItsChecks) {
    ORVELA_REQUIRE_WINE();
    const Finished finished = WineSession::instance().wine(
        {WineSession::instance().binaryDir() + QLatin1Char('/') + QLatin1String(GetParam())});
    EXPECT_EQ(finished.exitCode, 0) << finished.output.toStdString() << finished.errors.toStdString();
    EXPECT_TRUE(finished.output.contains(QStringLiteral(", 0 failed"))) << finished.output.toStdString();
}

// The window class and command line in-process; the DPAPI credential protector; the wide paths
// of the picture clean-up.
INSTANTIATE_TEST_SUITE_P(
    Programs, WineProgramTest,
    ::testing::Values("host_window_test.exe", "dpapi_protector_test.exe", "picture_path_test.exe"),
    [](const auto& info) {
        return QString::fromLatin1(info.param).section(QLatin1Char('.'), 0, 0).toStdString();
    });

}  // namespace
}  // namespace orvela::testing
