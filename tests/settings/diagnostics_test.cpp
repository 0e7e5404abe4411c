/*
 * Checks the diagnostics collection and upload from three angles. The pure formatters reportTime,
 * maskCredential and snapshotSize are tested on their own. A DiagnosticsController is wired by
 * DiagnosticsParts to a settable clock, a recorded clipboard and a record of every piece emitted
 * on its lines signal. DiagnosticsTest adds a scripted loopback TLS service whose n-th presign or
 * PUT can be swapped for a failure reply. Board files are written into the temporary folder before
 * a collection, and HeldSnapshot holds a board mid-read to catch the controller while it still
 * runs. The last test runs against the local lesson dev server and reads the stored objects back
 * from its storage folder.
 */
#include "app/settings/diagnostics_controller.h"

#include "app/settings/diagnostics_report.h"
#include "app/shell/local_store.h"
#include "channels/voxlane_protocol.h"
#include "tests/account/account_stack.h"
#include "tests/bridges/fake_native.h"
#include "tests/devserver/devserver_fixture.h"
#include "tests/settings/held_snapshot.h"
#include "tests/support/memory_key_store.h"
#include "tests/support/recording_crash_reporter.h"
#include "tests/support/test_support.h"
#include "tests/support/tls_test_server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace orvela::settings {
namespace {

using testing::HttpReply;
using testing::HttpRequest;
using testing::run;
using testing::TlsTestServer;
using testing::waitUntil;
using Json = nlohmann::ordered_json;

// At 40 characters it is long enough that masking keeps only the last 8, "01234567".
const QString kLongToken = QStringLiteral("0123456789abcdef0123456789abcdef01234567");  // 40 characters

using testing::RecordingCrashReporter;

// QDateTime carries only milliseconds, so the microseconds are added to the time point separately;
// 12 ms and 345 µs past the second shows as "09:30:00.012345".
std::chrono::system_clock::time_point localTime(int y, int mo, int d, int h, int mi, int s, int ms, int us) {
    const QDateTime local(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(local.toMSecsSinceEpoch()) +
                                                 std::chrono::microseconds(us));
}

void writeFile(const QString& path, const QByteArray& bytes) {
    // Creates missing parent folders so any board path can be written. The asserts return only
    // from this helper, not from the calling test.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The parts of the program the diagnostics read, over a lesson service given by its address.
struct DiagnosticsParts {
    DiagnosticsParts(const QUrl& serviceUrl, const QSslConfiguration& tls)
        : stack(dir.path(), serviceUrl, tls, crashReporter) {}

    std::unique_ptr<DiagnosticsController> makeController() {
        // The clock reads now at each call, so a test can set parts.now before collecting to
        // change the report's first line; audio is passed on as it stands.
        auto controller = std::make_unique<DiagnosticsController>(DiagnosticsServices{
            .auth = stack.auth,
            .preferences = stack.preferences,
            .boards = boards,
            .diagnostics = diagnostics,
            .crashReporter = crashReporter,
            .setClipboardText = [this](const QString& text) { clipboard.push_back(text); },
            .clock = [this] { return now; },
            .audio = audio,
        });
        // Every piece the controller emits is recorded, so tests can join the pieces and compare
        // them with report().
        QObject::connect(controller.get(), &DiagnosticsController::lines,
                         [this](const QString& piece) { pieces.push_back(piece); });
        return controller;
    }

    // Runs the collection to its end.
    std::unique_ptr<DiagnosticsController> collected() {
        auto controller = makeController();
        controller->start();
        // EXPECT rather than ASSERT: on a timeout the failure is reported and the controller is
        // still returned.
        EXPECT_TRUE(waitUntil([&] { return controller->collect.result().has_value(); }));
        return controller;
    }

    QString snapshotPath(std::int64_t user, const board::SubjectCode& subject) const {
        return boards.snapshotPath(user, subject);
    }

    QTemporaryDir dir;
    RecordingCrashReporter crashReporter;
    testing::AccountStack stack;
    board::BoardStore boards{dir.filePath(QStringLiteral("app"))};
    DiagnosticsRepository diagnostics{stack.api};
    // Starts at 09:30:00 local time on 2024-05-01 with no microseconds, which gives the first
    // report line "2024-05-01 09:30:00.000".
    std::chrono::system_clock::time_point now = localTime(2024, 5, 1, 9, 30, 0, 0, 0);
    std::vector<QString> clipboard;
    std::vector<QString> pieces;
    // Left null unless a test binds an AudioSession; with it null, the report ends at the trial
    // line with no sound section.
    bridges::AudioSession* audio = nullptr;
};

// A scripted lesson service on loopback: a user 7 whose record the test chooses, presigned
// addresses on the same server, and answers for the n-th presign or upload that the test may
// turn into failures.
class DiagnosticsTest : public ::testing::Test {
protected:
    DiagnosticsTest() {
        // The handler calls answer, which reads the fixture's fields at each request, so a test
        // can change the user or add failures between requests.
        server.setHandler([this](const HttpRequest& r) { return answer(r); });
    }

    HttpReply answer(const HttpRequest& r) {
        if (r.target == "/api/auth/login/")
            return HttpReply{200, "application/json", QByteArray::fromStdString(user.dump())};
        if (r.method == "POST" && r.target == "/api/diagnostics/files/") {
            // n counts every presign request, failed or not. In an upload of math, english,
            // chinese and trial, index 1 is english and index 3 is trial.
            const int n = presigns++;
            if (const auto failure = presignFailures.find(n); failure != presignFailures.end())
                return failure->second;
            const QString key = QStringLiteral("diagnostics/7/object-%1.json").arg(n);
            // The signature carries a percent-encoded slash, which the upload test expects to
            // arrive unchanged in the PUT target.
            const QString url =
                putBase.toString() + QStringLiteral("/put/") + key + QStringLiteral("?sig=a%2Fb");
            // The reply names POST, yet the client uploads with PUT; the upload test counts PUTs
            // to show the named method is not followed.
            const Json body{{"url", url.toStdString()}, {"method", "POST"}, {"objectKey", key.toStdString()}};
            return HttpReply{200, "application/json", QByteArray::fromStdString(body.dump())};
        }
        if (r.method == "PUT" && r.target.startsWith("/put/")) {
            // Only PUTs that reach the server are counted. After english's presign fails, math is
            // put 0 and chinese is put 1, which putFailures[1] turns into a 403.
            const int n = puts++;
            if (const auto failure = putFailures.find(n); failure != putFailures.end())
                return failure->second;
            // Any other PUT under /put/ succeeds with an empty 200.
            return HttpReply{200, {}, {}};
        }
        return HttpReply{404, {}, {}};
    }

    void signIn() {
        parts.stack.signIn(
            account::LoginCredentials::password(QStringLiteral("13800000007"), QStringLiteral("orvela123")));
    }

    QList<HttpRequest> requests(const QByteArray& method) const {
        // Filters the recorded requests by method, keeping their arrival order.
        QList<HttpRequest> found;
        for (const HttpRequest& r : server.requests()) {
            if (r.method == method)
                found.append(r);
        }
        return found;
    }

    TlsTestServer server;
    QUrl putBase = server.baseUrl();
    DiagnosticsParts parts{server.baseUrl(), TlsTestServer::clientTls()};
    // Masking this record gives clientID "******23456789" (17 characters, so the last 8) and token
    // "******01234567" (the last 8 of 40).
    Json user{{"id", 7},
              {"avatarUrl", nullptr},
              {"name", "小明"},
              {"phone", "13800000007"},
              {"backgroundColor", "#336699"},
              {"clientId", "client-0123456789"},
              {"token", kLongToken.toStdString()},
              {"isBound", true},
              {"isTrialOver", false},
              {"lessonCount", 12},
              {"rankTitle", "小老师"}};
    int presigns = 0;
    int puts = 0;
    // A reply stored under an index replaces the normal answer for that presign or PUT.
    std::map<int, HttpReply> presignFailures;
    std::map<int, HttpReply> putFailures;
};

TEST(DiagnosticsReportTest, TimeLineHasMillisecondsAndMicrosecondsWhenNotZero) {
    const struct {
        QDateTime local;
        int micros;
        const char* text;
    } cases[] = {
        {QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0, 0)), 0, "2024-05-01 09:30:00.000"},
        {QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0, 0)), 250, "2024-05-01 09:30:00.000250"},
        {QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 7)), 1, "2024-12-31 23:59:59.007001"},
        {QDateTime(QDate(987, 1, 2), QTime(3, 4, 5, 60)), 999, "0987-01-02 03:04:05.060999"},
    };
    // Zero microseconds give milliseconds only; any other count gives six fractional digits, so 7
    // ms and 1 µs become ".007001". A year below 1000 is padded to four digits.
    for (const auto& c : cases) EXPECT_EQ(reportTime(c.local, c.micros), QString::fromUtf8(c.text));

    // From the clock: the microseconds below the millisecond are kept.
    EXPECT_EQ(reportTime(localTime(2024, 5, 1, 9, 30, 0, 12, 345)),
              QStringLiteral("2024-05-01 09:30:00.012345"));
    EXPECT_EQ(reportTime(localTime(2024, 5, 1, 9, 30, 0, 12, 0)), QStringLiteral("2024-05-01 09:30:00.012"));
}

TEST(DiagnosticsReportTest, CredentialsAreNeverShownWhole) {
    const struct {
        std::optional<QString> value;
        const char* shown;
    } cases[] = {
        {std::nullopt, "null"},
        {QStringLiteral(""), "******"},
        {QStringLiteral("c"), "******"},
        {QStringLiteral("ab"), "******b"},
        {QStringLiteral("abcd"), "******cd"},
        {QStringLiteral("abcdefgh"), "******efgh"},              // 8: half of it
        {QStringLiteral("abcdefghi"), "******fghi"},             // 9: still no more than half
        {QStringLiteral("abcdefghijklmnop"), "******ijklmnop"},  // 16: the last 8
        {kLongToken, "******01234567"},                          // 40: the last 8
    };
    // Masking keeps the last min(half the length rounded down, 8) characters behind six stars:
    // "ab" keeps 1, 9 characters keep 4, and 16 or 40 keep 8. An empty or one-character value
    // keeps none, and an absent one reads "null".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or(QStringLiteral("(absent)")).toStdString());
        const QString shown = maskCredential(c.value);
        EXPECT_EQ(shown, QString::fromUtf8(c.shown));
        if (c.value && !c.value->isEmpty()) {
            EXPECT_FALSE(shown.contains(*c.value));
            // The visible tail never exceeds half of the value, so short credentials stay mostly
            // hidden.
            EXPECT_LE(shown.size() - 6, c.value->size() / 2);
        }
    }
}

TEST(DiagnosticsReportTest, SizesInKilobytesWithThreeDecimals) {
    const struct {
        qsizetype characters;
        const char* text;
    } cases[] = {{0, "0.000"}, {1, "0.001"}, {512, "0.500"}, {2048, "2.000"}, {1536000, "1500.000"}};
    // A size is the character count over 1024 with three decimals: 1 gives 0.000977, shown as
    // 0.001; 512 gives 0.500; 1536000 gives 1500.000.
    for (const auto& c : cases) EXPECT_EQ(snapshotSize(c.characters), QString::fromUtf8(c.text));
}

TEST_F(DiagnosticsTest, WithoutAUserTheReportIsThreeLinesAndAnUploadSendsOnlyTheFeedback) {
    // Nobody is signed in, so the report stops after the no-user line, with no preferences or
    // boards.
    auto controller = parts.collected();
    const QString expected = QStringLiteral("2024-05-01 09:30:00.000\n开始收集信息...\n\n无用户认证信息\n");
    EXPECT_EQ(controller->report(), expected);
    EXPECT_TRUE(controller->collectedSnapshots().isEmpty());
    EXPECT_TRUE(controller->collect.result()->isOk());

    // With no snapshots the upload sends no request at all. It still writes its start and end
    // lines and sends one feedback named for an unknown user, with an empty context.
    run(controller->upload.run());
    EXPECT_EQ(controller->report(), expected + QStringLiteral("\n开始上传诊断信息...\n诊断信息上传完成\n"));
    EXPECT_TRUE(server.requests().isEmpty());
    ASSERT_EQ(parts.crashReporter.feedback.size(), 1u);
    const auto& feedback = parts.crashReporter.feedback.front();
    EXPECT_EQ(feedback.message, QStringLiteral("诊断信息"));
    EXPECT_EQ(feedback.name, QStringLiteral("未知用户"));
    EXPECT_EQ(feedback.contextName, QStringLiteral("snapshots"));
    EXPECT_TRUE(feedback.context.isEmpty());
}

TEST_F(DiagnosticsTest, ReportTextOfAUserTheirPreferencesAndBoards) {
    signIn();
    // 2047 'm' plus one CJK character is 2048 characters but 2050 UTF-8 bytes; the expected 2.000
    // KB shows that sizes count characters, not bytes.
    const QString math = QString(2047, QLatin1Char('m')) + QStringLiteral("题");  // 2048 characters
    const QString trial = QStringLiteral("{\"elements\":[]}");                    // 15 characters
    writeFile(parts.snapshotPath(7, QStringLiteral("math")), math.toUtf8());
    // An empty file shows 0.000 KB like a missing one and is left out of the collected snapshots.
    writeFile(parts.snapshotPath(7, QStringLiteral("chinese")), {});  // empty: no text
    // A nullopt subject is the trial board, reported last as "trial"; its 15 characters show as
    // 0.015 KB.
    writeFile(parts.snapshotPath(7, std::nullopt), trial.toUtf8());
    // english: no file at all

    const QString head = QStringLiteral(
        "2024-05-01 09:30:00.000250\n开始收集信息...\n"
        "\n用户认证信息: \nID: 7\nname: 小明\navatarURL: null\nphone: 13800000007\nbound: true\n"
        "trialOver: false\nlessonCount: 12\nrankTitle: 小老师\nclientID: ******23456789\n"
        "token: ******01234567\n"
        "\n偏好设置: \n");
    const QString boards = QStringLiteral(
        "\n白板快照数据: \nmath: 2.000 KB\nenglish: 0.000 KB\nchinese: 0.000 KB\ntrial: 0.015 KB\n");
    const struct {
        const char* what;
        std::optional<QString> stored;
        QString preferences;
    } cases[] = {
        {"nothing stored: the defaults", std::nullopt,
         QStringLiteral("{physicalPttEnabled: false, pttKeyboardKeyId: 32, boardPressureEnabled: false}\n")},
        {"a stored record",
         QStringLiteral(R"({"physicalPttEnabled":true,"pttKeyboardKeyId":65,"boardPressureEnabled":true})"),
         QStringLiteral("{physicalPttEnabled: true, pttKeyboardKeyId: 65, boardPressureEnabled: true}\n")},
        {"unreadable", QStringLiteral("{broken"), QStringLiteral("获取失败: FormatException: ")},
    };
    // 250 µs past the second makes the first line carry six fractional digits.
    parts.now = localTime(2024, 5, 1, 9, 30, 0, 0, 250);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // nullopt erases the stored record, so the defaults are reported.
        ASSERT_TRUE(run(parts.stack.localStore.write(
                            shell::preferencesKey(7),
                            c.stored ? std::optional(shell::LocalStore::Value(*c.stored)) : std::nullopt))
                        .isOk());
        // Pieces from the previous case are dropped, so the join below covers only this
        // collection.
        parts.pieces.clear();
        auto controller = parts.collected();
        const QString report = controller->report();
        ASSERT_TRUE(report.startsWith(head)) << report.toStdString();
        const QString rest = report.mid(head.size());
        if (c.stored && c.stored->startsWith(QStringLiteral("{broken"))) {
            // The store's own words follow; then the collection goes on.
            EXPECT_TRUE(rest.startsWith(c.preferences)) << rest.toStdString();
            // The failure line is followed by the board lines, so the rest has exactly one more
            // newline than the board block.
            EXPECT_EQ(rest.count(QLatin1Char('\n')), boards.count(QLatin1Char('\n')) + 1);
        } else {
            EXPECT_EQ(rest, c.preferences + boards);
        }
        EXPECT_TRUE(report.endsWith(boards));
        // Every piece went to the listeners too, in order; the user block is one piece.
        QString joined;
        for (const QString& piece : parts.pieces) joined += piece;
        EXPECT_EQ(joined, report);
        EXPECT_NE(std::find_if(parts.pieces.begin(), parts.pieces.end(),
                               [](const QString& p) {
                                   return p.startsWith(QStringLiteral("\n用户认证信息")) &&
                                          p.endsWith(QStringLiteral("01234567\n"));
                               }),
                  parts.pieces.end());
        // Neither full credential appears anywhere in the report.
        EXPECT_FALSE(report.contains(kLongToken));
        EXPECT_FALSE(report.contains(QStringLiteral("client-0123456789")));

        // Only non-empty boards are collected, keyed math and trial; the empty chinese board and
        // the missing english board are absent.
        const DiagnosticsController::Snapshots expected{{QStringLiteral("math"), math},
                                                        {QStringLiteral("trial"), trial}};
        EXPECT_EQ(controller->collectedSnapshots(), expected);
    }
}

TEST_F(DiagnosticsTest, TheReportEndsWithTheSoundDevicesAndTheUsersChoice) {
    using codec::EncodableList;
    using codec::EncodableMap;
    signIn();
    // These are the devices as the plug-in reports them; the stored choice is looked up by id in
    // these lists.
    const auto device = [](const char* id, const char* description, bool isDefault) {
        return codec::EncodableValue(EncodableMap{
            {"id", std::string(id)}, {"description", std::string(description)}, {"isDefault", isDefault}});
    };
    const codec::EncodableValue devices(EncodableMap{
        {"inputs",
         EncodableList{device("mic_a", "内置麦克风", true), device("mic_b", "USB 耳机麦克风", false)}},
        {"outputs", EncodableList{device("speaker_a", "内置扬声器", true)}}});
    // In the first case mic_b is listed, so it shows as its description followed by the id.
    // speaker_b is not listed, so its id shows with a not-connected mark, and the system defaults
    // are tagged.
    const struct {
        const char* what;
        bool plugIn;
        QString stored;
        QString section;
    } cases[] = {
        {"a present microphone and a speaker that is gone", true,
         QStringLiteral(R"({"microphoneDeviceId":"mic_b","speakerDeviceId":"speaker_b"})"),
         QStringLiteral("\n音频设备: \n麦克风选择: USB 耳机麦克风 (mic_b)\n扬声器选择: speaker_b (未连接)\n"
                        "麦克风列表: \n  内置麦克风 (mic_a) [系统默认]\n  USB 耳机麦克风 (mic_b)\n"
                        "扬声器列表: \n  内置扬声器 (speaker_a) [系统默认]\n")},
        {"no plug-in to ask", false, QStringLiteral("{}"),
         QStringLiteral(
             "\n音频设备: \n麦克风选择: 跟随系统\n扬声器选择: 跟随系统\n获取失败: MissingPluginException(")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FakeNative native;
        // With no handler registered, the channel has no plug-in behind it. The section then ends
        // in a MissingPluginException failure line after the selections, which an empty stored
        // record shows as following the system.
        if (c.plugIn) {
            native.handle(voxlane_protocol::kAudioDevicesChannel,
                          [&](const codec::MethodCall&) { return engine::MethodResponse::success(devices); });
        }
        // The session is bound to this case's fake native side and lives only for this iteration.
        bridges::AudioSession audio(native.appMessenger());
        parts.audio = &audio;
        ASSERT_TRUE(
            run(parts.stack.localStore.write(shell::preferencesKey(7), shell::LocalStore::Value(c.stored)))
                .isOk());
        auto controller = parts.collected();
        const QString report = controller->report();
        // No board files are written here, so trial shows 0.000 KB and the sound section starts
        // right after that line.
        const qsizetype at = report.indexOf(QStringLiteral("\ntrial: 0.000 KB\n"));
        ASSERT_GE(at, 0) << report.toStdString();
        const QString section = report.mid(at + QStringLiteral("\ntrial: 0.000 KB\n").size());
        if (c.plugIn)
            EXPECT_EQ(section, c.section);
        else
            EXPECT_TRUE(section.startsWith(c.section)) << section.toStdString();
        // Cleared before audio goes out of scope at the end of the iteration, so no later
        // collection reaches it.
        parts.audio = nullptr;
    }
}

TEST_F(DiagnosticsTest, AnUnreadableBoardIsWrittenAsFailedAndTheOthersFollow) {
    signIn();
    writeFile(parts.snapshotPath(7, QStringLiteral("math")), "{}");
    // A folder where the file should be cannot be read as one.
    ASSERT_TRUE(QDir().mkpath(parts.snapshotPath(7, QStringLiteral("english"))));
    writeFile(parts.snapshotPath(7, std::nullopt), "[]");
    // The english read fails, yet the collection goes on to chinese and trial.
    auto controller = parts.collected();
    const QString report = controller->report();
    const qsizetype boards = report.indexOf(QStringLiteral("\n白板快照数据: \n"));
    ASSERT_GE(boards, 0);
    // Splitting on newlines and skipping empty parts gives the header plus four board lines.
    const QStringList lines = report.mid(boards).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << report.toStdString();
    // "{}" and "[]" are 2 characters each, and 2/1024 shows as 0.002 KB.
    EXPECT_EQ(lines[1], QStringLiteral("math: 0.002 KB"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("english: failed: FileSystemException: ")))
        << lines[2].toStdString();
    EXPECT_EQ(lines[3], QStringLiteral("chinese: 0.000 KB"));
    EXPECT_EQ(lines[4], QStringLiteral("trial: 0.002 KB"));
    // math and trial are collected, and a failed board does not block the upload.
    EXPECT_EQ(controller->collectedSnapshots().size(), 2);
    EXPECT_TRUE(controller->canUpload());
}

TEST_F(DiagnosticsTest, AFailedPresignOrUploadIsWrittenAndTheOthersAreStillUploaded) {
    signIn();
    for (const auto& [subject, text] : std::vector<std::pair<board::SubjectCode, QString>>{
             {QStringLiteral("math"), QStringLiteral("数学板")},
             {QStringLiteral("english"), QStringLiteral("english board")},
             {QStringLiteral("chinese"), QStringLiteral("语文板")},
             {std::nullopt, QStringLiteral("trial board")}}) {
        writeFile(parts.snapshotPath(7, subject), text.toUtf8());
    }
    auto controller = parts.collected();
    ASSERT_EQ(controller->collectedSnapshots().size(), 4);
    // Cleared so that the request lists below hold only the upload's requests.
    server.clearRequests();

    // english: the presign fails; chinese: the service refuses the upload; trial: the presigned
    // address leads nowhere.
    presignFailures[1] = HttpReply{500, "application/json", R"({"code":"PRESIGN_BROKEN"})"};
    putFailures[1] = HttpReply{403, "application/xml", "<Error>SignatureDoesNotMatch</Error>"};
    // Presign 3 is trial. Its address is a loopback port with nothing listening, so its PUT fails
    // at the network level.
    presignFailures[3] = HttpReply{
        200, "application/json",
        QByteArray::fromStdString(Json{
            {"url",
             QStringLiteral("https://127.0.0.1:%1/put/x").arg(testing::closedLoopbackPort()).toStdString()},
            {"method", "PUT"},
            {"objectKey", "diagnostics/7/lost.json"}}
                                      .dump())};
    const QString before = controller->report();
    // upload.run() is awaited directly, without the warning that requestUpload shows.
    run(controller->upload.run());
    const QStringList written =
        controller->report().mid(before.size()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The written lines are the start line, one line per board in collection order, and the end
    // line; a failure does not stop the boards after it.
    ASSERT_EQ(written.size(), 6) << controller->report().toStdString();
    EXPECT_EQ(written[0], QStringLiteral("开始上传诊断信息..."));
    EXPECT_EQ(written[1], QStringLiteral("Snapshot math 上传成功: diagnostics/7/object-0.json"));
    EXPECT_EQ(written[2], QStringLiteral("Snapshot english 上传失败: Error: PRESIGN_BROKEN"));
    EXPECT_EQ(written[3], QStringLiteral("Snapshot chinese 上传失败: [403] PutObject failed"));
    EXPECT_TRUE(written[4].startsWith(QStringLiteral("Snapshot trial 上传失败: NetworkFailure: ")))
        << written[4].toStdString();
    EXPECT_EQ(written[5], QStringLiteral("诊断信息上传完成"));
    EXPECT_TRUE(controller->report().startsWith(before));

    // Presigns carry the user's token and the form; uploads carry neither, only the text.
    const QList<HttpRequest> presignRequests = requests("POST");
    // All four boards were presigned, the failed ones included.
    ASSERT_EQ(presignRequests.size(), 4);
    for (const HttpRequest& r : presignRequests) {
        EXPECT_EQ(r.header("authorization"), "Token " + kLongToken.toUtf8());
        EXPECT_EQ(r.body, "contentType=application%2Fjson");
    }
    const QList<HttpRequest> putRequests = requests("PUT");
    ASSERT_EQ(putRequests.size(), 2);  // math and chinese; the service named POST, the client puts
    const QByteArray bodies[] = {QStringLiteral("数学板").toUtf8(), QStringLiteral("语文板").toUtf8()};
    for (int i = 0; i < 2; ++i) {
        // The token goes only to the lesson service; PUTs to the presigned address carry none.
        EXPECT_FALSE(putRequests[i].hasHeader("authorization"));
        // The header must arrive in exactly this spelling, as the test server records it.
        EXPECT_EQ(putRequests[i].headerSpelling("content-type"), "Content-Type");
        EXPECT_EQ(putRequests[i].header("content-type"), "application/json");
        EXPECT_EQ(putRequests[i].body, bodies[i]);
        EXPECT_TRUE(putRequests[i].target.endsWith("?sig=a%2Fb")) << putRequests[i].target.toStdString();
    }

    // Only math's key reaches the feedback: chinese's PUT was refused, and the other two never got
    // a working address.
    ASSERT_EQ(parts.crashReporter.feedback.size(), 1u);
    const auto& feedback = parts.crashReporter.feedback.front();
    EXPECT_EQ(feedback.name, QStringLiteral("小明 - 7"));
    EXPECT_EQ(feedback.context,
              (QVariantMap{{QStringLiteral("math"), QStringLiteral("diagnostics/7/object-0.json")}}));
    // The upload as a whole still succeeds after the per-board failures.
    EXPECT_TRUE(controller->upload.result()->isOk());
}

TEST_F(DiagnosticsTest, UploadWaitsForTheCollectionAndTheWarningAndCopyTellsTheUser) {
    signIn();
    // Holding math keeps the collection running until release().
    testing::HeldSnapshot math(parts.snapshotPath(7, QStringLiteral("math")));
    auto controller = parts.makeController();
    std::vector<SettingsAlert> alerts;
    bool confirm = false;
    // Records each alert and answers with confirm as it stands when the alert is presented.
    const AlertPresenter presenter = [&](const SettingsAlert& alert) -> QCoro::Task<bool> {
        alerts.push_back(alert);
        co_return confirm;
    };

    EXPECT_FALSE(controller->canUpload());  // nothing collected yet
    controller->start();
    EXPECT_TRUE(controller->collect.running());
    EXPECT_FALSE(controller->canUpload());
    // During the collection, requestUpload returns without presenting the warning or sending
    // anything.
    run(controller->requestUpload(presenter));  // too early: no warning, nothing sent
    EXPECT_TRUE(alerts.empty());
    math.release();
    ASSERT_TRUE(waitUntil([&] { return controller->canUpload(); }));
    EXPECT_EQ(controller->collectedSnapshots().size(), 1);
    // A second start after the collection has ended does not collect again.
    controller->start();  // once per opening
    EXPECT_FALSE(controller->collect.running());

    // Cancelled: nothing is sent.
    run(controller->requestUpload(presenter));
    ASSERT_EQ(alerts.size(), 1u);
    const SettingsAlert warning{.title = QStringLiteral("警告"),
                                .content = QStringLiteral("诊断信息包含敏感数据，请勿公开或随意泄露给他人"),
                                .cancelText = QStringLiteral("取消"),
                                .confirmText = QStringLiteral("确认上传"),
                                .destructive = true};
    EXPECT_EQ(alerts.back(), warning);
    EXPECT_EQ(presigns, 0);

    // Confirmed: the button is off while the upload runs, and on again after it.
    confirm = true;
    std::vector<bool> enabled;
    // changed fires as the upload starts and again as it ends; canUpload is sampled each time.
    QObject::connect(controller.get(), &DiagnosticsController::changed,
                     [&] { enabled.push_back(controller->canUpload()); });
    run(controller->requestUpload(presenter));
    // One board was collected, so there is one presign.
    EXPECT_EQ(presigns, 1);
    EXPECT_EQ(enabled, (std::vector<bool>{false, true}));

    // Copy: the whole report, then the notice.
    alerts.clear();
    // copyReport puts the report on the clipboard, then presents a notice with no cancel text.
    run(controller->copyReport(presenter));
    ASSERT_EQ(parts.clipboard.size(), 1u);
    EXPECT_EQ(parts.clipboard.front(), controller->report());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front().title, QStringLiteral("诊断信息已复制"));
    EXPECT_EQ(alerts.front().content, QStringLiteral("诊断信息包含敏感数据，请勿公开或随意泄露给他人"));
    EXPECT_EQ(alerts.front().cancelText, std::nullopt);
}

TEST_F(DiagnosticsTest, LeavingThePageWhileCollectingTouchesNothing) {
    signIn();
    testing::HeldSnapshot math(parts.snapshotPath(7, QStringLiteral("math")));
    auto controller = parts.makeController();
    controller->start();
    ASSERT_TRUE(controller->collect.running());
    const std::size_t written = parts.pieces.size();
    // The collection has emitted everything up to the math label and is waiting for the held read.
    EXPECT_TRUE(parts.pieces.back() == QStringLiteral("math: "));
    // The controller is destroyed while the read is held, and only then is the read released.
    controller.reset();
    math.release();
    // The board reads still under way end with nobody to write to.
    EXPECT_FALSE(waitUntil([] { return false; }, std::chrono::milliseconds(300)));
    // Nothing more was emitted once the controller was gone.
    EXPECT_EQ(parts.pieces.size(), written);
}

// Against the local lesson service: the snapshots arrive where the presigned addresses point,
// each upload under new keys.
TEST(DiagnosticsServiceTest, UploadsArriveAtTheServiceUnderNewKeysEachTime) {
    devserver::testing::TestServer service;
    // The controller talks to the dev server through its trusting TLS configuration.
    DiagnosticsParts parts{QUrl(service->baseUrl()), service.trustingConfiguration()};
    parts.stack.signIn(
        account::LoginCredentials::password(QStringLiteral("13800000003"), service->options().seedPassword));
    // The seeded user's id is read back, because the board paths and the feedback name depend on
    // it.
    const std::int64_t id = parts.stack.auth.currentUser()->id;
    const QString math = QStringLiteral(R"({"elements":[{"runtimeType":"text","text":"三角形"}]})");
    const QString trial = QString(2048, QLatin1Char('t'));
    writeFile(parts.snapshotPath(id, QStringLiteral("math")), math.toUtf8());
    writeFile(parts.snapshotPath(id, std::nullopt), trial.toUtf8());

    auto controller = parts.collected();
    // math's size comes from snapshotSize, so the check does not rest on a hand-computed figure;
    // the 2048-character trial board is 2.000 KB.
    EXPECT_TRUE(controller->report().contains(QStringLiteral("\nmath: ") + snapshotSize(math.size()) +
                                              QStringLiteral(" KB\nenglish: 0.000 KB\nchinese: 0.000 KB\n"
                                                             "trial: 2.000 KB\n")));
    const auto uploads = [&] {
        QStringList keys;
        // The dev server's control endpoint lists the stored object keys.
        const Json listing = service.control("GET", QStringLiteral("/uploads")).json();
        for (const auto& key : listing["objects"]) keys << QString::fromStdString(key.get<std::string>());
        return keys;
    };
    ASSERT_TRUE(uploads().isEmpty());

    std::vector<QVariantMap> rounds;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Each round uploads the same collected snapshots again, without collecting anew.
        run(controller->upload.run());
        ASSERT_EQ(parts.crashReporter.feedback.size(), std::size_t(round + 1));
        const auto& feedback = parts.crashReporter.feedback.back();
        EXPECT_EQ(feedback.message, QStringLiteral("诊断信息"));
        EXPECT_EQ(feedback.name,
                  parts.stack.auth.currentUser()->name + QStringLiteral(" - ") + QString::number(id));
        EXPECT_EQ(feedback.contextName, QStringLiteral("snapshots"));
        // The feedback context maps each uploaded board label to its object key.
        ASSERT_EQ(feedback.context.keys(), (QStringList{QStringLiteral("math"), QStringLiteral("trial")}));
        for (const auto& [label, text] :
             {std::pair{QStringLiteral("math"), math}, std::pair{QStringLiteral("trial"), trial}}) {
            const QString key = feedback.context.value(label).toString();
            EXPECT_TRUE(
                controller->report().contains(QStringLiteral("Snapshot %1 上传成功: %2\n").arg(label, key)));
            EXPECT_TRUE(uploads().contains(key)) << key.toStdString();
            // The object's bytes are read from the service's storage folder under its key and must
            // equal the board's UTF-8 text.
            QFile stored(QDir(service->storageFolder()).filePath(key));
            ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << key.toStdString();
            EXPECT_EQ(stored.readAll(), text.toUtf8());
        }
        rounds.push_back(feedback.context);
    }
    // The second upload stored the same snapshots again under new keys.
    EXPECT_NE(rounds[0].value(QStringLiteral("math")), rounds[1].value(QStringLiteral("math")));
    EXPECT_NE(rounds[0].value(QStringLiteral("trial")), rounds[1].value(QStringLiteral("trial")));
    // Two boards over two rounds, each stored under its own key.
    EXPECT_EQ(uploads().size(), 4);
    // The report keeps growing, and each round appends its own end line.
    EXPECT_EQ(controller->report().count(QStringLiteral("诊断信息上传完成\n")), 2);
}

}  // namespace
}  // namespace orvela::settings
