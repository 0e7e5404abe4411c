/*
 * Drives the diagnostics page as a user would, inside a real window. The fixture signs in user 7
 * against a scripted loopback TLS service, writes a 3000-byte english board and holds the math
 * board so the collection pauses part way. The tests then click, press keys and read the report
 * view, its scroll bar, the alert overlays, the recorded clipboard and the count of presign
 * requests the service saw. One standalone test lays out report lines with QTextLayout to check
 * where the zero-width spaces from breakableReportText let a storage key wrap. Screenshots of each
 * stage are saved to the artifacts folder.
 */
#include "app/settings/diagnostics_page.h"

#include "app/shell/local_store.h"
#include "app/ui/activity_indicator.h"
#include "app/ui/alert_overlay.h"
#include "app/ui/filled_button.h"
#include "app/ui/plain_button.h"
#include "tests/account/account_stack.h"
#include "tests/settings/held_snapshot.h"
#include "tests/support/memory_key_store.h"
#include "tests/support/test_support.h"
#include "tests/support/tls_test_server.h"
#include "tests/ui/widget_test_support.h"

#include <QAccessibleTextInterface>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <set>

namespace orvela::settings {
namespace {

using testing::HttpReply;
using testing::HttpRequest;
using testing::run;
using testing::TlsTestServer;
using testing::waitUntil;
using Json = nlohmann::ordered_json;

// The page in a window the size of the settings panel, for a signed-in user 7 with two boards,
// against a scripted lesson service on loopback.
class DiagnosticsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Guarded on an x11 service because these tests show, click and grab a real window.
        ORVELA_REQUIRE_SERVICE("x11");
        server.setHandler([this](const HttpRequest& r) {
            if (r.target == "/api/auth/login/") {
                // The login reply makes the signed-in user id 7, the id that the snapshot paths
                // and the expected object keys use.
                const Json user{{"id", 7},
                                {"avatarUrl", nullptr},
                                {"name", "小明"},
                                {"phone", "13800000007"},
                                {"backgroundColor", "#336699"},
                                {"clientId", "client-0123456789"},
                                {"token", "token-0123456789abcdef0123456789abcdef"},
                                {"isBound", true},
                                {"isTrialOver", false},
                                {"lessonCount", 3},
                                {"rankTitle", nullptr}};
                return HttpReply{200, "application/json", QByteArray::fromStdString(user.dump())};
            }
            if (r.target == "/api/diagnostics/files/") {
                // Each presign takes the next number, so within one upload the first snapshot
                // presigned gets page-0 and the second page-1; the counter also lets a test assert
                // that nothing was presigned.
                const QString key = QStringLiteral("diagnostics/7/page-%1.json").arg(presigns++);
                const Json body{
                    {"url", (server.baseUrl().toString() + QStringLiteral("/put/") + key).toStdString()},
                    {"method", "PUT"},
                    {"objectKey", key.toStdString()}};
                return HttpReply{200, "application/json", QByteArray::fromStdString(body.dump())};
            }
            // Every PUT is accepted with an empty 200, whatever its target.
            if (r.method == "PUT")
                return HttpReply{200, {}, {}};
            return HttpReply{404, {}, {}};
        });
        // The sign-in happens before the page opens, so the collection finds user 7 rather than
        // producing the no-user report.
        stack.signIn(
            account::LoginCredentials::password(QStringLiteral("13800000007"), QStringLiteral("orvela123")));
        // The english board exists before the page opens. With math held and no chinese or trial
        // files, only math and english are collected, which is why a confirmed upload presigns
        // exactly twice.
        const QString english = boards.snapshotPath(7, QStringLiteral("english"));
        QDir().mkpath(QFileInfo(english).absolutePath());
        QFile file(english);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(3000, 'x'));
        // The collection waits at math until the test lets it go on.
        math = std::make_unique<testing::HeldSnapshot>(boards.snapshotPath(7, QStringLiteral("math")));
        // A panel this narrow and short makes the finished report overflow, which the scroll
        // assertions need.
        window.resize(380, 500);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    void TearDown() override {
        // The page is deleted while the stack, boards and server it uses are still alive as
        // fixture members, then pending events run before those members are destroyed.
        delete page;
        testing::drainEvents();
    }

    DiagnosticsPage* open() {
        // The clipboard setter appends to a list instead of touching the system clipboard, so each
        // copy can be checked exactly.
        page = new DiagnosticsPage({.auth = stack.auth,
                                    .preferences = stack.preferences,
                                    .boards = boards,
                                    .api = stack.api,
                                    .crashReporter = crashReporter,
                                    .setClipboardText =
                                        [this](const QString& text) {
                                            clipboard << text;
                                        }},
                                   &window);
        layout->addWidget(page);
        ui::test::showActive(window);
        return page;
    }

    ui::AlertCard* alert() const {
        const QList<ui::AlertOverlay*> open = ui::AlertOverlay::openAlerts(&window);
        // Only the newest overlay counts, and one already closing counts as none, so a wait for
        // nullptr ends as soon as dismissal begins.
        return open.isEmpty() || open.last()->isClosing() ? nullptr : open.last()->card();
    }

    QString accessibleText(QWidget* widget) const {
        QAccessibleInterface* iface = ui::test::accessible(widget);
        QAccessibleTextInterface* text = iface ? iface->textInterface() : nullptr;
        // Reads the whole text through the accessibility text interface; a widget without one
        // yields an empty string.
        return text ? text->text(0, text->characterCount()) : QString();
    }

    QTemporaryDir dir;
    TlsTestServer server;
    shell::NoCrashReporter crashReporter;
    // Members initialize in declaration order, so dir, server and crashReporter must come before
    // stack, which takes the folder path, the base URL and the reporter.
    testing::AccountStack stack{dir.path(), server.baseUrl(), TlsTestServer::clientTls(), crashReporter};
    board::BoardStore boards{dir.filePath(QStringLiteral("app"))};
    QWidget window;
    // The layout is owned by window and destroyed with it; open() adds the page to it.
    QVBoxLayout* layout = new QVBoxLayout(&window);
    DiagnosticsPage* page = nullptr;
    std::unique_ptr<testing::HeldSnapshot> math;
    QStringList clipboard;
    // Incremented by the presign branch of the handler; the upload test expects 0 after a cancel
    // and 2 after a confirm.
    int presigns = 0;
};

TEST_F(DiagnosticsPageTest, ReportGrowsAndScrollsToItsEndThenCopyAndUploadAfterTheWarning) {
    open();
    QPlainTextEdit* report = page->reportView();
    ui::FilledButton* upload = page->uploadButton();
    QScrollBar* scroll = report->verticalScrollBar();
    std::set<int> scrolledThrough;
    QObject::connect(scroll, &QScrollBar::valueChanged, [&](int value) { scrolledThrough.insert(value); });

    // The controls as assistive tools see them.
    EXPECT_EQ(ui::test::accessible(report)->text(QAccessible::Name), QStringLiteral("诊断报告"));
    EXPECT_TRUE(ui::test::accessible(report)->state().readOnly);
    EXPECT_EQ(ui::test::accessible(page->copyButton())->text(QAccessible::Name), QStringLiteral("复制"));
    EXPECT_EQ(ui::test::accessible(page->copyButton())->role(), QAccessible::Button);
    EXPECT_EQ(ui::test::accessible(upload)->text(QAccessible::Name), QStringLiteral("上传诊断信息"));
    EXPECT_EQ(upload->tint(), ui::FilledButton::Tint::orange);

    // Disabled while collecting; on once the report is whole, which then shows at its end.
    EXPECT_FALSE(upload->isEnabled());
    // While math is held, the report ends right after the board header and the math label, with no
    // size yet.
    const QString held = QStringLiteral("\n白板快照数据: \nmath: ");  // the collection waits here
    ASSERT_TRUE(waitUntil([&] { return report->toPlainText().endsWith(held); }));
    EXPECT_FALSE(upload->isEnabled());
    // Releasing math lets its read finish. Upload becomes enabled only once the whole report,
    // trial line included, is collected.
    math->release(QByteArray(3000, 'x'));
    ASSERT_TRUE(waitUntil([&] { return upload->isEnabled(); }));
    // The report as collected, with the invisible break opportunities of its addresses.
    EXPECT_EQ(report->toPlainText(), breakableReportText(page->controller().report()));
    EXPECT_EQ(report->toPlainText().remove(QChar(0x200B)), page->controller().report());
    EXPECT_EQ(accessibleText(report), report->toPlainText());
    EXPECT_TRUE(report->toPlainText().endsWith(QStringLiteral("trial: 0.000 KB\n")));
    ASSERT_GT(scroll->maximum(), 0) << "the report should not fit: the test needs it to scroll";
    // Waits for the scroll to reach the bottom; the valueChanged connection above has recorded
    // each value it passed through.
    ASSERT_TRUE(waitUntil([&] { return scroll->value() == scroll->maximum(); }));
    // Animated, not a jump: the bar went through values between the start and the end.
    EXPECT_GE(scrolledThrough.size(), 3u);
    QDir().mkpath(QStringLiteral(ORVELA_ARTIFACTS_DIR));
    window.grab().save(QStringLiteral(ORVELA_ARTIFACTS_DIR "/diagnostics_page.png"));

    // Copy: the whole report, then the notice, which closes from its button.
    QTest::mouseClick(page->copyButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }));
    // Exactly one copy was made, holding the controller's report without the zero-width spaces.
    EXPECT_EQ(clipboard, QStringList{page->controller().report()});
    EXPECT_EQ(alert()->accessibleName(), QStringLiteral("诊断信息已复制"));
    // The copy notice has no cancel action, only the confirm that closes it.
    EXPECT_EQ(alert()->cancelAction(), nullptr);
    // Once the copy is done, the button is back and the copy spinner is hidden.
    EXPECT_TRUE(page->copyButton()->isVisible());
    EXPECT_FALSE(page->copySpinner()->isVisible());
    window.grab().save(QStringLiteral(ORVELA_ARTIFACTS_DIR "/diagnostics_page_copied.png"));
    QTest::mouseClick(alert()->confirmAction(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return ui::AlertOverlay::openAlerts(&window).isEmpty(); }));

    // Upload: first the warning; cancelling sends nothing.
    const QString collected = page->controller().report();
    QTest::mouseClick(upload, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->accessibleName(), QStringLiteral("警告"));
    ASSERT_NE(alert()->cancelAction(), nullptr);
    EXPECT_EQ(alert()->cancelAction()->text(), QStringLiteral("取消"));
    EXPECT_EQ(alert()->confirmAction()->text(), QStringLiteral("确认上传"));
    EXPECT_EQ(alert()->confirmAction()->kind(), ui::AlertAction::Kind::destructiveConfirm);
    ASSERT_TRUE(waitUntil([&] { return alert()->graphicsEffect() == nullptr; }));  // settled
    window.grab().save(QStringLiteral(ORVELA_ARTIFACTS_DIR "/diagnostics_page_warning.png"));
    QTest::mouseClick(alert()->cancelAction(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return alert() == nullptr; }));
    // Cancelling the warning leaves the service untouched and the report unchanged.
    EXPECT_EQ(presigns, 0);
    EXPECT_EQ(page->controller().report(), collected);

    // Confirmed: off while it runs, on again after, and the report says how it went.
    QTest::mouseClick(upload, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }));
    QTest::mouseClick(alert()->confirmAction(), Qt::LeftButton);
    // Waits until the upload is actually running, so the disabled state is seen during the upload
    // rather than before it starts.
    ASSERT_TRUE(waitUntil([&] { return page->controller().upload.running(); }));
    EXPECT_FALSE(upload->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return upload->isEnabled(); }));
    // There is one presign per collected board, math then english, which fixes the keys page-0 and
    // page-1 in the report lines below.
    EXPECT_EQ(presigns, 2);
    EXPECT_TRUE(report->toPlainText()
                    .remove(QChar(0x200B))
                    .endsWith(QStringLiteral("Snapshot math 上传成功: diagnostics/7/page-0.json\n"
                                             "Snapshot english 上传成功: diagnostics/7/page-1.json\n"
                                             "诊断信息上传完成\n")));
    ASSERT_TRUE(waitUntil([&] { return scroll->value() == scroll->maximum(); }));
    window.grab().save(QStringLiteral(ORVELA_ARTIFACTS_DIR "/diagnostics_page_uploaded.png"));
}

// A storage key wraps between its parts: at any width a line never starts inside "diagnostics"
// or inside ".json", and the text reads as it was written.
TEST(DiagnosticsReportText, AWrappedKeyBreaksBetweenItsParts) {
    // The report mixes Chinese and Latin text, so a CJK font at a fixed pixel size is used for the
    // layout.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(14);
    const QStringList lines{
        QStringLiteral(
            "Snapshot math 上传成功: diagnostics/1765920000/a1b2c3d4e5f60718293a4b5c6d7e8f90.json"),
        QStringLiteral("Snapshot english 上传成功: diagnostics/7/page-1.json")};
    for (const QString& line : lines) {
        const QString shown = breakableReportText(line);
        // Only invisible U+200B characters are added; removing them restores the line.
        EXPECT_EQ(QString(shown).remove(QChar(0x200B)), line);
        const qsizetype folder = shown.indexOf(QStringLiteral("diagnostics"));
        const qsizetype extension = shown.indexOf(QStringLiteral(".json"));
        // Every third width from 150 to 480 pixels is tried, so the keys wrap at many different
        // points.
        for (int width = 150; width <= 480; width += 3) {
            QTextLayout layout(shown, font);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);  // the report view's mode
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
                row.setLineWidth(width);
                const int start = row.textStart();
                // 11 is the length of "diagnostics" and 5 the length of ".json". The strict
                // comparisons let a line start exactly at either word, but not inside it.
                EXPECT_FALSE(start > folder && start < folder + 11) << width << ": inside diagnostics";
                EXPECT_FALSE(start > extension && start < extension + 5) << width << ": inside .json";
            }
            layout.endLayout();
        }
    }
}

TEST_F(DiagnosticsPageTest, TitledAndTheBackButtonAsksToLeave) {
    open();
    QSignalSpy back(page, &DiagnosticsPage::backRequested);
    const QList<ui::PlainButton*> buttons = page->findChildren<ui::PlainButton*>();
    // The back button is found by its accessible name among the page's plain buttons.
    const auto leading = std::find_if(buttons.begin(), buttons.end(), [](ui::PlainButton* b) {
        return b->accessibleName() == QStringLiteral("返回");
    });
    ASSERT_NE(leading, buttons.end());
    QTest::mouseClick(*leading, Qt::LeftButton);
    EXPECT_EQ(back.count(), 1);
    // Escape from the report goes back too.
    page->reportView()->setFocus();
    QTest::keyClick(page->reportView(), Qt::Key_Escape);
    // The click and Escape each emit backRequested once.
    EXPECT_EQ(back.count(), 2);
    EXPECT_EQ(ui::test::accessible(page)->role(), QAccessible::Pane);
    const auto titles = page->findChildren<QWidget*>();
    EXPECT_NE(std::find_if(titles.begin(), titles.end(),
                           [](QWidget* w) { return w->accessibleName() == QStringLiteral("诊断信息"); }),
              titles.end());
    EXPECT_EQ(page->accessibleName(), QStringLiteral("诊断信息"));
    // Leaving while the collection may still run is safe.
    delete page;
    // Cleared so that TearDown's delete of a null pointer does nothing.
    page = nullptr;
    // Pending events, including any from a collection still under way, run with the page gone.
    testing::drainEvents();
}

}  // namespace
}  // namespace orvela::settings
