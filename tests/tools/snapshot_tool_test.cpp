// orvela-snapshot, run as the built program: validating and rendering stored snapshots.
#include "app/board/board_controller.h"
#include "app/board/board_style.h"
#include "app/board/snapshot_format.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace orvela::board;

struct Outcome {
    int exitCode;
    QString out;
    QString err;  // the last line: Qt may note its environment before the tool speaks
};

// Runs the built tool at the path compiled in as ORVELA_SNAPSHOT_TOOL. A 60 s timeout marks the
// test failed, but the outcome is still read. stdout is kept whole and trimmed; stderr is reduced
// to its last line.
Outcome runTool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral(ORVELA_SNAPSHOT_TOOL), arguments);
    EXPECT_TRUE(tool.waitForFinished(60000));
    return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(tool.readAllStandardError()).trimmed().split(QLatin1Char('\n')).last()};
}

// A board of one stroke (100..300 × 100..200) and a 40-unit blue picture, stored the way the
// app stores it: users/<id>/snapshot_v2_<subject>.json beside the "images" folder.
const QString kFixtureRoot = QStringLiteral(ORVELA_TOOL_FIXTURES "/board");
const QString kFixture = kFixtureRoot + QStringLiteral("/users/7/snapshot_v2_math.json");

// Writes `content` under the app's snapshot file name in a fresh temporary folder and runs
// validate on it. Only stdout and the exit code are kept. The folder is removed on return, after
// the tool has finished.
Outcome validate(const QByteArray& content) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("snapshot_v2_math.json"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    f.close();
    QProcess tool;
    tool.start(QStringLiteral(ORVELA_SNAPSHOT_TOOL), {QStringLiteral("validate"), path});
    tool.waitForFinished(30000);
    return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()).trimmed(), {}};
}

TEST(SnapshotToolTest, ValidateReportsCountsOrTheFirstBadItem) {
    const auto good = validate(
        R"([{"closed":true,"dashed":false,"strokeWidth":2.0,"start":[40.0,40.0],"end":[300.0,40.0],"runtimeType":"line"},)"
        R"({"closed":true,"size":30.0,"points":[[1.0,2.0]],"runtimeType":"eraser"},)"
        R"({"closed":true,"dashed":true,"strokeWidth":2.0,"start":[4.0,4.0],"end":[30.0,4.0],"runtimeType":"line"}])");
    EXPECT_EQ(good.exitCode, 0);
    // Three elements, summarised by type: one eraser and two lines.
    EXPECT_EQ(good.out, QStringLiteral("ok: 3 elements: eraser 1, line 2"));

    const auto bad =
        validate(R"([{"center":[0,0],"end":[1,1],"runtimeType":"circle"},{"runtimeType":"square"}])");
    EXPECT_EQ(bad.exitCode, 1);
    // The item index is zero-based. The circle at index 0 passes, so the first bad item reported
    // is the square at index 1.
    EXPECT_EQ(bad.out, QStringLiteral("error: item 1: key \"runtimeType\": Invalid union type \"square\"!"));

    // Truncated JSON is reported as a parse error, not as a bad item.
    const auto broken = validate("[{");
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_TRUE(broken.out.startsWith(QStringLiteral("error: FormatException:"))) << broken.out.toStdString();
}

// The board's own capture of the same snapshot, pictures from the fixture's folder.
class FixturePictures final : public BoardPictureFiles {
public:
    // Resolves picture names against the fixture's own images folder rather than a user folder.
    [[nodiscard]] QString imagePath(const QString& name) const override {
        return kFixtureRoot + QStringLiteral("/images/") + name;
    }
    // An unreadable or missing picture becomes a FormatFailure that names the file.
    [[nodiscard]] QCoro::Task<orvela::Result<QImage>> loadImage(QString name) override {
        QImage image = QImageReader(imagePath(name)).read();
        if (image.isNull())
            co_return orvela::Result<QImage>::error(orvela::makeError<orvela::FormatFailure>(name));
        co_return orvela::Result<QImage>::ok(std::move(image));
    }
};

// Decodes, loads and captures the fixture the same way the app does, at the given viewport.
// testing::run drives each coroutine to completion. A missing capture yields a null image, so the
// comparison in the render test fails.
QImage captureInProcess(QSizeF viewport) {
    QFile file(kFixture);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    auto decoded = decodeSnapshot(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    EXPECT_TRUE(decoded);
    FixturePictures pictures;
    BoardController board(pictures);
    board.setViewportSize(viewport);
    orvela::testing::run(board.load(decoded.value()));
    const std::optional<QByteArray> png = orvela::testing::run(board.captureImage());
    return png ? QImage::fromData(*png, "PNG") : QImage();
}

TEST(SnapshotToolTest, RenderDrawsTheBoardExactlyAsItsCapture) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("board.png"));
    const Outcome rendered =
        runTool({QStringLiteral("render"), kFixture, out, QStringLiteral("--width"), QStringLiteral("1024"),
                 QStringLiteral("--height"), QStringLiteral("768")});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err.toStdString();
    EXPECT_EQ(rendered.out, QStringLiteral("ok: ") + out);

    const QImage image(out, "PNG");
    // Content 90..440 × 90..210 (the stroke's 10-unit margin, the picture), grown by 50.
    ASSERT_EQ(image.size(), QSize(450, 220));
    EXPECT_EQ(QColor(image.pixel(0, 0)), style::kPaper);
    EXPECT_EQ(QColor(image.pixel(449, 219)), style::kPaper);
    // The image origin is board point (40, 40), 50 units left of and above the content's 90, so
    // board point (200, 150) on the stroke is pixel (160, 110).
    EXPECT_LT(qGray(image.pixel(200 - 40, 150 - 40)), 60);                 // ink on the stroke
    // Board point (420, 140) lies inside the blue picture and maps to pixel (380, 100).
    EXPECT_EQ(QColor(image.pixel(420 - 40, 140 - 40)), QColor(Qt::blue));  // the picture
    // Must match the in-process capture at the same 1024×768 viewport. Both sides are converted to
    // RGB32 first, so only pixel values are compared, not storage formats.
    EXPECT_TRUE(image.convertToFormat(QImage::Format_RGB32) ==
                captureInProcess({1024, 768}).convertToFormat(QImage::Format_RGB32));
}

// Covers three failures: a missing file and malformed JSON both exit with 1, and a usage error
// exits with 2.
TEST(SnapshotToolTest, RenderRejectsBadInputWithAClearError) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("board.png"));
    const QString broken = dir.filePath(QStringLiteral("snapshot_v2_math.json"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[{\"closed\":true,");
    f.close();

    const Outcome missing =
        runTool({QStringLiteral("render"), dir.filePath(QStringLiteral("none.json")), out});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.startsWith(QStringLiteral("error: cannot open "))) << missing.err.toStdString();

    const Outcome malformed = runTool({QStringLiteral("render"), broken, out});
    EXPECT_EQ(malformed.exitCode, 1);
    EXPECT_TRUE(malformed.err.startsWith(QStringLiteral("error: FormatException:")))
        << malformed.err.toStdString();

    // --width with no value following it is a usage error, not a render.
    const Outcome usage = runTool({QStringLiteral("render"), kFixture, out, QStringLiteral("--width")});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_TRUE(usage.err.startsWith(QStringLiteral("usage:")));
    // None of the three failing runs creates the output file.
    EXPECT_FALSE(QFile::exists(out));  // nothing half-written
}

}  // namespace
