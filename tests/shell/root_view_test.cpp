/*
 * Checks what configureApplication sets up: a Chinese locale for numbers, dates and Qt's standard
 * button texts, and an application font and window icon. The scaling test starts this same test
 * binary again as a child process, filtered to PrintsLabelSizes with an environment variable set.
 * It reads back one printed line of sizes from the child at the normal font DPI and at 144. A
 * label in the application font must keep its size across the two runs, while a label set to a
 * point size must change.
 */
#include "app/shell/root_view.h"
#include "app/shell/shell_style.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QDate>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

namespace orvela::shell {
namespace {

// The environment variable that lets PrintsLabelSizes run; it is set only in the child process.
const char kPrintSizes[] = "ORVELA_PRINT_LABEL_SIZES";

// Measures a label in the application's configured font, which is sized in pixels.
QSize labelSize() {
    QLabel label(QStringLiteral("课堂 Orvela 12:30"));
    return label.sizeHint();
}

TEST(RootViewTest, ChineseEverywhere) {
    configureApplication();
    EXPECT_EQ(QLocale().name(), QStringLiteral("zh_CN"));
    // Chinese locale grouping uses commas every three digits and a point for decimals.
    EXPECT_EQ(QLocale().toString(1234567.5, 'f', 1), QStringLiteral("1,234,567.5"));
    EXPECT_EQ(QLocale().toString(QDate(2024, 3, 9), QLocale::LongFormat),
              QStringLiteral("2024年3月9日星期六"));
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Removing the mnemonic '&' and keeping two characters compares just the translated word,
    // whatever follows it in the button text.
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')).left(2),
              QStringLiteral("取消"));
}

TEST(RootViewTest, NotoSansCjkAtAPixelSize) {
    configureApplication();
    const QFont font = QApplication::font();
    EXPECT_EQ(font.family(), style::kFontFamily);
    EXPECT_EQ(font.pixelSize(), style::kDefaultFontPx);
    // QFontInfo reports the family actually resolved, so this fails when the requested font is not
    // installed.
    EXPECT_EQ(QFontInfo(font).family(), style::kFontFamily) << "the font is not installed";
    EXPECT_FALSE(applicationIcon().isNull());
    EXPECT_FALSE(QApplication::windowIcon().isNull());
}

// Run again with a larger font DPI by the test below; prints what it measured.
TEST(RootViewTest, PrintsLabelSizes) {
    // Without the variable this test only skips, so a normal run of the suite prints nothing.
    if (qEnvironmentVariableIsEmpty(kPrintSizes))
        GTEST_SKIP() << "run by DesktopFontScalingDoesNotChangeTheText";
    configureApplication();
    QLabel pointSized(QStringLiteral("课堂 Orvela 12:30"));
    QFont font = pointSized.font();
    font.setPointSize(12);
    pointSized.setFont(font);
    // Prints one line in the form "dpi=N ours=WxH points=WxH", which the parent process parses.
    std::printf("dpi=%d ours=%dx%d points=%dx%d\n",
                qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchY()), labelSize().width(),
                labelSize().height(), pointSized.sizeHint().width(), pointSized.sizeHint().height());
}

// The child's output may hold other gtest text, so measure keeps only the line that starts at
// "dpi=". With no such line it returns the whole output, so the failure message shows what the
// child printed.
TEST(RootViewTest, DesktopFontScalingDoesNotChangeTheText) {
    const auto measure = [](const QString& fontDpi) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kPrintSizes), QStringLiteral("1"));
        // Without high-DPI scaling the font DPI scales text alone, as a desktop's text-size setting does.
        environment.insert(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"), QStringLiteral("0"));
        // An empty argument leaves the font DPI at the system's value, giving the baseline run.
        if (!fontDpi.isEmpty())
            environment.insert(QStringLiteral("QT_FONT_DPI"), fontDpi);
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=RootViewTest.PrintsLabelSizes")});
        // Waits at most 60 000 ms for the child to finish.
        EXPECT_TRUE(process.waitForFinished(60000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const qsizetype at = out.indexOf(QStringLiteral("dpi="));
        return at < 0 ? out : out.mid(at).section(QLatin1Char('\n'), 0, 0);
    };
    const QString normal = measure(QString());
    const QString large = measure(QStringLiteral("144"));
    // Checks that the child really ran at 144 DPI before comparing its sizes.
    ASSERT_TRUE(large.startsWith(QStringLiteral("dpi=144"))) << large.toStdString();
    // Takes the text after "name=" up to the next space. For "dpi=144 ours=80x20 points=90x22",
    // field(line, "ours") gives "80x20".
    const auto field = [](const QString& line, const QString& name) {
        return line.section(name + QLatin1Char('='), 1).section(QLatin1Char(' '), 0, 0);
    };
    // Our text keeps its size; a point-sized one would have grown.
    EXPECT_EQ(field(large, QStringLiteral("ours")), field(normal, QStringLiteral("ours")))
        << normal.toStdString() << " / " << large.toStdString();
    // The point-sized label must differ, which shows the raised font DPI took effect in the child.
    EXPECT_NE(field(large, QStringLiteral("points")), field(normal, QStringLiteral("points")));
}

}  // namespace
}  // namespace orvela::shell
