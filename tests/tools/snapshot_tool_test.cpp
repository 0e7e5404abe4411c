#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int exitCode;
    QString out;
};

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
    return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()).trimmed()};
}

TEST(SnapshotToolTest, ValidateReportsCountsOrTheFirstBadItem) {
    const auto good = validate(
        R"([{"closed":true,"dashed":false,"strokeWidth":2.0,"start":[40.0,40.0],"end":[300.0,40.0],"runtimeType":"line"},)"
        R"({"closed":true,"size":30.0,"points":[[1.0,2.0]],"runtimeType":"eraser"},)"
        R"({"closed":true,"dashed":true,"strokeWidth":2.0,"start":[4.0,4.0],"end":[30.0,4.0],"runtimeType":"line"}])");
    EXPECT_EQ(good.exitCode, 0);
    EXPECT_EQ(good.out, QStringLiteral("ok: 3 elements: eraser 1, line 2"));

    const auto bad = validate(R"([{"center":[0,0],"end":[1,1],"runtimeType":"circle"},{"runtimeType":"square"}])");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.out, QStringLiteral("error: item 1: key \"runtimeType\": Invalid union type \"square\"!"));

    const auto broken = validate("[{");
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_TRUE(broken.out.startsWith(QStringLiteral("error: FormatException:"))) << broken.out.toStdString();
}

}  // namespace
