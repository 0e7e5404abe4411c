/*
 * Exercises BoardStore against a fresh temporary root per test, covering snapshot and image paths,
 * snapshot loading and saving, setting unreadable snapshots aside, picture loading and the
 * deletion of pictures no snapshot names. Every store call is awaited through run(). Each test
 * then checks both the files left on disk and the exact log lines caught by the fixture's sink. A
 * store may take a clock, which fixes the time stamped into aside names and the moment a picture
 * clean-up counts as started. The last test drives a separate helper program that is killed
 * mid-save, then reloads what it left.
 */
#include "app/board/board_store.h"
#include "app/board/snapshot_format.h"
#include "app/shell/logger.h"
#include "tests/board/save_loop_board.h"
#include "tests/support/kill_loop.h"
#include "tests/support/scoped_log_sink.h"
#include "tests/support/test_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

namespace orvela::board {
namespace {

using orvela::testing::run;

// One captured log call: its level, its message and the third argument, which this fixture calls
// the error.
struct LogLine {
    LogLevel level;
    QString message;
    QString error;
};

// The sink lives from SetUp to TearDown, so only lines logged by the test body land in log_.
class BoardStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        logSink_.emplace([this](LogLevel l, const QString& m, const QString& e) {
            log_.push_back({l, m, e});
        });
    }
    void TearDown() override { logSink_.reset(); }

    QString path(const QString& relative) const { return root_.filePath(relative); }
    // Creates missing parent folders first; the ASSERT returns only from this helper, so the
    // calling test carries on after a failed open.
    void write(const QString& relative, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const QString& relative) const {
        QFile f(path(relative));
        // "<missing>" tells an absent file from an empty one, which the first-load test needs
        // because that file exists with no bytes.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Matches the whole message exactly, not a prefix, so each test must build the full expected
    // text.
    bool logged(LogLevel level, const QString& message) const {
        for (const auto& l : log_)
            if (l.level == level && l.message == message)
                return true;
        return false;
    }

    QTemporaryDir root_;
    std::vector<LogLine> log_;
    std::optional<testing::ScopedLogSink> logSink_;
};

// Three element kinds with fractional coordinates, so a round trip checks every field exactly; no
// a.png is ever written, and saves succeed without it.
const QList<SketchElement> kBoard = {
    StrokeElement{
        .closed = true, .simulatePressure = true, .points = {{120, 88.5, 1.0}, {121.5, 90.25, 1.0}}},
    LineElement{.closed = true, .start = {40, 40}, .end = {300, 40}},
    ImageElement{.closed = true, .dstRect = QRectF(10, 20, 300, 200), .fileName = "a.png"},
};

TEST_F(BoardStoreTest, Paths) {
    BoardStore store(root_.path());
    // A missing user id maps to the anonymous folder and a missing subject to "unknown"; a subject
    // that would climb out with ../ gives an empty path instead, and usersDirectory creates the
    // users folder.
    EXPECT_EQ(store.snapshotPath(42, QStringLiteral("math")), path("users/42/snapshot_v2_math.json"));
    EXPECT_EQ(store.snapshotPath(std::nullopt, std::nullopt),
              path("users/anonymous/snapshot_v2_unknown.json"));
    EXPECT_EQ(store.userDirectory(std::nullopt), path("users/anonymous"));
    EXPECT_EQ(store.imagePath(QStringLiteral("1_100000.png")), path("images/1_100000.png"));
    EXPECT_TRUE(store.snapshotPath(1, QStringLiteral("../../x")).isEmpty())
        << "must not lead out of the folder";
    ASSERT_TRUE(store.usersDirectory().isOk());
    EXPECT_TRUE(QFileInfo(path("users")).isDir());
}

TEST_F(BoardStoreTest, FirstLoadCreatesAnEmptyFileAndSavesRoundTrip) {
    BoardStore store(root_.path());
    // Loading a board never saved succeeds with no value and leaves an empty file behind; a save
    // then writes exactly the bytes encodeSnapshot produces.
    const auto first = run(store.loadSnapshot(QStringLiteral("math"), 7));
    ASSERT_TRUE(first.isOk());
    EXPECT_FALSE(first.value().has_value());
    EXPECT_EQ(read("users/7/snapshot_v2_math.json"), QByteArray());

    ASSERT_TRUE(run(store.saveSnapshot(kBoard, QStringLiteral("math"), 7)).isOk());
    EXPECT_EQ(read("users/7/snapshot_v2_math.json"),
              QByteArray::fromStdString(encodeSnapshot(kBoard).value()));
    const auto loaded = run(store.loadSnapshot(QStringLiteral("math"), 7));
    ASSERT_TRUE(loaded.isOk());
    EXPECT_EQ(loaded.value(), kBoard);

    const auto text = run(store.readSnapshotText(QStringLiteral("math"), 7));
    ASSERT_TRUE(text.isOk());
    EXPECT_EQ(text.value(), QString::fromStdString(encodeSnapshot(kBoard).value()));
    // For a subject never saved, readSnapshotText also gives no value, but unlike loadSnapshot it
    // creates no file.
    const auto none = run(store.readSnapshotText(QStringLiteral("english"), 7));
    ASSERT_TRUE(none.isOk());
    EXPECT_FALSE(none.value().has_value());
    EXPECT_FALSE(QFile::exists(path("users/7/snapshot_v2_english.json"))) << "reading text creates nothing";
}

TEST_F(BoardStoreTest, SignedOutBoardUsesTheAnonymousFolder) {
    BoardStore store(root_.path());
    ASSERT_TRUE(run(store.saveSnapshot(kBoard, std::nullopt, std::nullopt)).isOk());
    EXPECT_TRUE(QFile::exists(path("users/anonymous/snapshot_v2_unknown.json")));
    EXPECT_EQ(run(store.loadSnapshot(std::nullopt, std::nullopt)).value(), kBoard);
}

TEST_F(BoardStoreTest, SavingAnEmptyBoardDeletesTheFile) {
    BoardStore store(root_.path());
    ASSERT_TRUE(run(store.saveSnapshot(kBoard, QStringLiteral("english"), 3)).isOk());
    // Saving an empty list deletes the file, so a second empty save errors; the load after it
    // finds no snapshot and, like a first load, creates the empty file again.
    ASSERT_TRUE(run(store.saveSnapshot({}, QStringLiteral("english"), 3)).isOk());
    EXPECT_FALSE(QFile::exists(path("users/3/snapshot_v2_english.json")));
    EXPECT_TRUE(run(store.saveSnapshot({}, QStringLiteral("english"), 3)).isError())
        << "nothing left to delete";
    EXPECT_FALSE(run(store.loadSnapshot(QStringLiteral("english"), 3)).value().has_value());
    EXPECT_TRUE(QFile::exists(path("users/3/snapshot_v2_english.json")));
}

TEST_F(BoardStoreTest, CorruptSnapshotFailsTheLoadAndStaysOnDisk) {
    BoardStore store(root_.path());
    // Valid JSON whose runtimeType names no known element: the load must fail, log the path with
    // the error text, and leave these bytes untouched.
    const QByteArray corrupt = R"([{"runtimeType":"square"}])";
    write("users/5/snapshot_v2_chinese.json", corrupt);
    const auto r = run(store.loadSnapshot(QStringLiteral("chinese"), 5));
    ASSERT_TRUE(r.isError());
    const QString file = store.snapshotPath(5, QStringLiteral("chinese"));
    EXPECT_TRUE(logged(LogLevel::error, QStringLiteral("Failed to load whiteboard snapshot: ") + file +
                                            QStringLiteral(", error: ") + r.error()->toString()));
    EXPECT_EQ(read("users/5/snapshot_v2_chinese.json"), corrupt);
}

// Damaged or crafted documents: each fails the load with the usual log line, the program keeps
// running, and the text survives the next save in a copy beside the snapshot.
TEST_F(BoardStoreTest, UnreadableSnapshotIsKeptAsideAndSurvivesTheNextSave) {
    // Extreme coordinates, sizes and widths, plus an unknown element type; each document must fail
    // to load.
    const QByteArray documents[] = {
        R"([{"closed":true,"simulatePressure":true,"points":[[0,0,0.5],[1e300,1e300,0.5]],"runtimeType":"stroke"}])",
        R"([{"closed":true,"fillStyle":1,"leftTop":[-9e4,-9e4],"rightBottom":[9e4,9e4],"runtimeType":"rectBoundsShape"}])",
        R"([{"closed":true,"dstRect":[0,0,1e308,1e308],"fileName":"a.png","runtimeType":"image"}])",
        R"([{"closed":true,"strokeWidth":1e9,"center":[10,10],"end":[20,20],"runtimeType":"circle"}])",
        R"([{"closed":true,"simulatePressure":true,"points":[[0,0,0.5],[90000,90000,0.5]],"runtimeType":"stroke"}])",
        R"([{"runtimeType":"square"}])",
    };
    // Each document gets a clock one minute later, so every aside copy has its own name: the
    // snapshot name, then ".unreadable-", then the time as yyyyMMdd-HHmmss.
    int minute = 0;
    for (const QByteArray& document : documents) {
        const QDateTime now(QDate(2026, 12, 15), QTime(22, minute++, 5), Qt::UTC);
        BoardStore store(root_.path(), [now] { return now; });
        write("users/5/snapshot_v2_math.json", document);
        const auto r = run(store.loadSnapshot(QStringLiteral("math"), 5));
        ASSERT_TRUE(r.isError()) << document.toStdString();
        const QString file = store.snapshotPath(5, QStringLiteral("math"));
        EXPECT_TRUE(logged(LogLevel::error, QStringLiteral("Failed to load whiteboard snapshot: ") + file +
                                                QStringLiteral(", error: ") + r.error()->toString()));
        const QString aside = QStringLiteral("users/5/snapshot_v2_math.json.unreadable-") +
                              now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
        EXPECT_TRUE(logged(LogLevel::warning,
                           QStringLiteral("Kept the unreadable whiteboard snapshot as: ") + path(aside)))
            << document.toStdString();
        // The save after a failed load must leave the aside copy alone, still holding the document
        // byte for byte.
        ASSERT_TRUE(run(store.saveSnapshot(kBoard, QStringLiteral("math"), 5)).isOk());
        EXPECT_EQ(read(aside), document);
    }
    // The copies are no snapshots: the picture clean-up still reads the folder.
    write("images/old.png", "x");
    // The clean-up search must succeed even with the aside copies sitting next to the snapshots in
    // the users folder.
    BoardStore store(root_.path());
    EXPECT_TRUE(run(store.findUnreferencedImages()).isOk());
}

// A snapshot that decodes but cannot be shown goes aside whole: the next lesson starts empty.
TEST_F(BoardStoreTest, ASnapshotSetAsideMovesOutOfTheWay) {
    const QDateTime now(QDate(2026, 12, 16), QTime(20, 1, 2), Qt::UTC);
    BoardStore store(root_.path(), [now] { return now; });
    ASSERT_TRUE(run(store.saveSnapshot(kBoard, QStringLiteral("english"), 8)).isOk());
    const QByteArray saved = read("users/8/snapshot_v2_english.json");
    // setSnapshotAside renames rather than copies: it returns the new path and logs it as a
    // warning, the original path then reads as missing, and the next load starts empty.
    const auto moved = run(store.setSnapshotAside(QStringLiteral("english"), 8));
    ASSERT_TRUE(moved.isOk());
    const QString aside = path(QStringLiteral("users/8/snapshot_v2_english.json.unreadable-20261216-200102"));
    EXPECT_EQ(moved.value(), aside);
    EXPECT_TRUE(logged(LogLevel::warning,
                       QStringLiteral("Kept the whiteboard snapshot that cannot be shown as: ") + aside));
    EXPECT_EQ(read("users/8/snapshot_v2_english.json.unreadable-20261216-200102"), saved);
    EXPECT_EQ(read("users/8/snapshot_v2_english.json"), "<missing>");
    const auto next = run(store.loadSnapshot(QStringLiteral("english"), 8));
    ASSERT_TRUE(next.isOk());
    EXPECT_FALSE(next.value().has_value());
}

// The 3000-stroke save starts first and is awaited last, yet the file must end up holding kBoard,
// the save started later.
TEST_F(BoardStoreTest, OverlappingSavesOfOneFileLandNewestLast) {
    BoardStore store(root_.path());
    QList<SketchElement> big;
    for (int i = 0; i < 3000; ++i)
        big.append(StrokeElement{.closed = true, .points = {{double(i), 1, 0.5}, {double(i), 2, 0.5}}});
    // Started without waiting, as the board does after each commit: the large, slow one first.
    auto older = store.saveSnapshot(big, QStringLiteral("math"), 1);
    auto newer = store.saveSnapshot(kBoard, QStringLiteral("math"), 1);
    EXPECT_TRUE(run(std::move(newer)).isOk());
    EXPECT_TRUE(run(std::move(older)).isOk());
    EXPECT_EQ(run(store.loadSnapshot(QStringLiteral("math"), 1)).value(), kBoard);
}

// A green ARGB32 picture encoded to PNG in memory.
QByteArray pngBytes(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST_F(BoardStoreTest, LoadImage) {
    BoardStore store(root_.path());
    write("images/p.png", pngBytes(30, 20));
    const auto image = run(store.loadImage(QStringLiteral("p.png")));
    ASSERT_TRUE(image.isOk());
    EXPECT_EQ(image.value().size(), QSize(30, 20));

    // Undecodable bytes, a missing file and a name leading out of images/ all fail; secret.png
    // really exists, so only the path check can reject the last one.
    write("images/bad.png", "not a picture");
    EXPECT_TRUE(run(store.loadImage(QStringLiteral("bad.png"))).isError());
    EXPECT_TRUE(logged(LogLevel::error,
                       QStringLiteral("Failed to load image from file: ") + store.imagePath("bad.png")));
    EXPECT_TRUE(run(store.loadImage(QStringLiteral("missing.png"))).isError());
    write("secret.png", pngBytes(2, 2));
    EXPECT_TRUE(run(store.loadImage(QStringLiteral("../secret.png"))).isError());
}

// A valid encoded snapshot that names one picture beside kBoard's stroke, letting clean-up tests
// choose which names count as referenced.
QByteArray snapshotNaming(const char* fileName) {
    return QByteArray::fromStdString(
        encodeSnapshot(
            {kBoard[0], ImageElement{.closed = true, .dstRect = QRectF(0, 0, 10, 10), .fileName = fileName}})
            .value());
}

// A store clock that always returns the given time.
BoardStore::Clock clockAt(const QDateTime& time) {
    return [time] {
        return time;
    };
}

// Only snapshot_v2 files keep pictures: the v1 file's reference does not save old-format.png, and
// the empty v2 file is read without error. Pictures in subfolders and the dangling link are
// removed too. The clock runs 60 s ahead, so every file counts as older than the scan. The total
// is 3 + 4 + 5 = 12 bytes over four files, the link adding none because its size cannot be read.
TEST_F(BoardStoreTest, CleanUpKeepsReferencedPicturesAndDeletesTheRest) {
    write("users/1/snapshot_v2_math.json", snapshotNaming("kept1.png"));
    write("users/anonymous/snapshot_v2_english.json", snapshotNaming("kept2.png"));
    write("users/2/snapshot_v2_chinese.json", "");
    write("users/2/snapshot_v1_math.json", snapshotNaming("old-format.png"));
    write("images/kept1.png", "1");
    write("images/kept2.png", "22");
    write("images/old-format.png", "333");
    write("images/loose.png", "4444");
    write("images/sub/deep.png", "55555");
    ASSERT_TRUE(QFile::link(path("images/nowhere.png"), path("images/dangling.png")));

    BoardStore store(root_.path(), clockAt(QDateTime::currentDateTimeUtc().addSecs(60)));
    run(store.deleteUnreferencedImages());

    EXPECT_TRUE(QFile::exists(path("images/kept1.png")));
    EXPECT_TRUE(QFile::exists(path("images/kept2.png")));
    for (const char* gone : {"images/old-format.png", "images/loose.png", "images/sub/deep.png"})
        EXPECT_FALSE(QFile::exists(path(gone))) << gone;
    EXPECT_FALSE(QFileInfo(path("images/dangling.png")).isSymLink())
        << "a file whose size cannot be read still goes";
    EXPECT_TRUE(
        logged(LogLevel::debug, QStringLiteral("Users directory: ") + store.usersDirectory().value()));
    EXPECT_TRUE(logged(LogLevel::error,
                       QStringLiteral("Failed to get size of file: ") + path("images/dangling.png")));
    EXPECT_TRUE(
        logged(LogLevel::debug, QStringLiteral("Deleted 4 unused image files, total size: 12 bytes")));
}

// One truncated snapshot makes the search fail, and deletion then removes nothing and logs the
// failed search.
TEST_F(BoardStoreTest, CleanUpDeletesNothingWhenASnapshotIsCorrupt) {
    write("users/1/snapshot_v2_math.json", snapshotNaming("kept1.png"));
    write("users/9/snapshot_v2_english.json", "[{\"runtimeType\":\"image\"");
    write("images/loose.png", "4444");
    BoardStore store(root_.path(), clockAt(QDateTime::currentDateTimeUtc().addSecs(60)));
    EXPECT_TRUE(run(store.findUnreferencedImages()).isError());
    run(store.deleteUnreferencedImages());
    EXPECT_TRUE(QFile::exists(path("images/loose.png")));
    EXPECT_TRUE(logged(LogLevel::error, QStringLiteral("Failed to find unreferenced images")));
}

TEST_F(BoardStoreTest, CleanUpKeepsPicturesAddedWhileItScans) {
    write("users/1/snapshot_v2_math.json", snapshotNaming("kept1.png"));
    write("images/just-inserted.png", "new");
    // The scan began before the picture was written.
    BoardStore store(root_.path(), clockAt(QDateTime::currentDateTimeUtc().addSecs(-60)));
    // With the clock 60 s behind, the picture was modified after the scan started, so it is not
    // reported even though nothing names it; a root with no folders gives an empty list.
    const auto found = run(store.findUnreferencedImages());
    ASSERT_TRUE(found.isOk());
    EXPECT_TRUE(found.value().isEmpty());
    EXPECT_TRUE(run(BoardStore(root_.path() + "/none").findUnreferencedImages()).value().isEmpty());
}

// A program saving one board after another is killed with SIGKILL at random points, over a
// thousand saves: after every kill the snapshot reads, and it is the last save the program
// reported complete or the one it was writing.
TEST_F(BoardStoreTest, KillsAtRandomPointsDuringAThousandSavesLeaveTheLastCompletedSave) {
    const QString helper = QStringLiteral(ORVELA_SAVE_LOOP_HELPER);
    std::mt19937 random(orvela::testing::killSeed(20261215));
    std::uniform_int_distribution<int> savesBeforeKill(1, 60);
    std::uniform_int_distribution<int> killDelayUs(0, 6000);
    int next = 1;
    int saves = 0;
    int kills = 0;
    // Each round starts the helper at save number next and kills it after 1..60 reported saves
    // plus a 0..6000 µs delay; only reported saves count toward the thousand.
    while (saves < 1000) {
        // This local named run hides the using-declared run(), so the load below must call
        // orvela::testing::run by its full name.
        const auto run = orvela::testing::killAfterSaves(helper, {root_.path(), QString::number(next)},
                                                         savesBeforeKill(random),
                                                         std::chrono::microseconds(killDelayUs(random)));
        ++kills;
        ASSERT_TRUE(run.killed && run.lastSaved) << "kill " << kills << ": " << run.otherOutput.toStdString();
        saves += run.savesReported;

        BoardStore store(root_.path());
        const auto loaded = orvela::testing::run(store.loadSnapshot(QStringLiteral("math"), 1));
        ASSERT_TRUE(loaded.isOk()) << "kill " << kills << ": " << loaded.error()->toString().toStdString();
        ASSERT_TRUE(loaded.value().has_value()) << "kill " << kills << ": no snapshot";
        const std::optional<int> n = saveLoopNumber(*loaded.value());
        // The file may hold the last reported save or the next one being written when the kill
        // landed, but nothing older.
        ASSERT_TRUE(n == *run.lastSaved || n == *run.lastSaved + 1)
            << "kill " << kills << ": save " << n.value_or(-1) << " on disk, save " << *run.lastSaved
            << " was the last reported";
        ASSERT_EQ(*loaded.value(), saveLoopBoard(*n)) << "kill " << kills;
        // The next round continues after what is on disk, so save numbers keep rising across
        // kills.
        next = *n + 1;
    }
    std::printf("%d saves, %d kills, every snapshot whole\n", saves, kills);
}

}  // namespace
}  // namespace orvela::board
