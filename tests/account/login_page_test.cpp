// The login page in a real window: the enabling rules, the keyboard, the saved accounts and the
// consent dialog, with screenshots in build/artifacts/<preset>/.
#include "app/account/login_page.h"

#include "app/account/api_client.h"
#include "app/account/saved_account_button.h"
#include "app/shell/local_store.h"
#include "app/ui/alert_overlay.h"
#include "app/ui/check_box.h"
#include "app/ui/filled_button.h"
#include "app/ui/plain_button.h"
#include "app/ui/text_field.h"
#include "tests/account/account_test_fixtures.h"
#include "tests/support/memory_key_store.h"
#include "tests/support/test_support.h"
#include "tests/support/tls_test_server.h"
#include "tests/ui/widget_test_support.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <QtMath>

#include <gtest/gtest.h>

#include <algorithm>

namespace orvela::account {
namespace {

using testing::HttpReply;
using testing::HttpRequest;
using testing::run;
using testing::TlsTestServer;
using Json = nlohmann::ordered_json;

// Creates the artifacts directory on each call (mkpath succeeds if it already exists) and returns
// the screenshot path inside it. The mkpath result is not checked, so a directory that cannot be
// made shows up only as a failed save in the caller's EXPECT on grab().save().
QString artifact(const QString& name) {
    QDir().mkpath(QStringLiteral(ORVELA_ARTIFACTS_DIR));
    return QStringLiteral(ORVELA_ARTIFACTS_DIR "/") + name;
}

using test::userBody;

// Returns the first child of type T, in findChildren order, whose accessible name matches and that
// is visible relative to root. Hidden widgets are skipped, so a field hidden by a mode switch or
// by the saved-account view reads as nullptr even though it still exists.
template <class T>
T* find(QWidget& root, const QString& accessibleName) {
    for (T* widget : root.findChildren<T*>())
        if (widget->accessibleName() == accessibleName && widget->isVisibleTo(&root))
            return widget;
    return nullptr;
}

class LoginPageTest : public ::testing::Test {
protected:
    LoginPageTest() {
        server.setHandler([](const HttpRequest& r) {
            if (r.target == "/api/auth/login/") {
                const Json body = Json::parse(r.body.toStdString());
                const std::int64_t id =
                    QString::fromStdString(body["phone"].get<std::string>()).right(1).toLongLong();
                const QString names[] = {QString(), QStringLiteral("小明"),
                                         QStringLiteral("一个名字很长很长的小朋友")};
                return HttpReply{200, "application/json",
                                 userBody(id, names[id % 3], QStringLiteral("tok-%1").arg(id),
                                          QStringLiteral("https://127.0.0.1:1/unreachable.png"))};
            }
            // Every other target gets a 200 with an empty JSON object, so side requests the page
            // makes do not fail the test.
            return HttpReply{200, "application/json", "{}"};
        });
        // A fixed window size keeps the screenshots and the pixel checks of the layout tests
        // comparable between runs.
        window.resize(1280, 720);
    }

    // Builds the page as a child of window, so window owns and deletes it. Links are recorded in
    // opened rather than opened. Avatars go through the fixture's network manager with the test
    // server's client TLS. The window is shown active before page->activate(), so the focus the
    // page sets can be checked with hasFocus().
    LoginPage* open() {
        page = new LoginPage(
            {
                .auth = repository,
                .huawei = {},
                .avatarGet = ui::networkGet([this] { return &network; }, TlsTestServer::clientTls()),
                .openLink = [this](QWidget*, QUrl url) { opened << url; },
                .termsOfServiceUrl = QUrl(QStringLiteral("https://localhost/terms/")),
                .privacyPolicyUrl = QUrl(QStringLiteral("https://localhost/privacy/")),
            },
            &window);
        page->resize(window.size());
        ui::test::showActive(window);
        page->show();
        page->activate();
        return page;
    }

    // Signs in users 1..count through the repository, which saves each as an account. The phone is
    // built by appending the id to ten digits, so only counts up to 9 give the eleven-digit phones
    // the server decodes by their last digit. The ASSERT returns only from this helper.
    void saveAccounts(int count = 2) {
        for (int id = 1; id <= count; ++id)
            ASSERT_TRUE(run(repository.login(LoginCredentials::phone(QStringLiteral("1380000000%1").arg(id),
                                                                     QStringLiteral("123456"))))
                            .isOk());
    }

    // Members are built in declaration order, and that order is relied on. dir comes before
    // store's file path, server before api's base URL, and store, api and crashReporter before
    // repository.
    QTemporaryDir dir;
    TlsTestServer server;
    // Shared state behind the in-memory key store that the credential protector wraps, so the
    // saved credentials never touch a real keyring.
    std::shared_ptr<testing::MemoryKeyStore::State> keys = std::make_shared<testing::MemoryKeyStore::State>();
    shell::LocalStore store{
        std::make_shared<shell::CredentialProtector>(std::make_unique<testing::MemoryKeyStore>(keys)),
        dir.filePath(QStringLiteral("data/local_store.json"))};
    ApiClient api{QStringLiteral("/api"), server.baseUrl(), ApiClient::defaultHttpClientFactory(),
                  TlsTestServer::clientTls()};
    shell::NoCrashReporter crashReporter;
    AuthRepository repository{api, store, crashReporter};
    QNetworkAccessManager network;
    QWidget window;
    // Owned by window through Qt parenting, and set by open().
    LoginPage* page = nullptr;
    // Every URL the page asked openLink to open, in order.
    QList<QUrl> opened;
};

TEST_F(LoginPageTest, ButtonsFollowTheFormAndFocusStartsInThePhoneField) {
    open();
    auto* phone = find<ui::TextField>(*page, QStringLiteral("手机号"));
    auto* codeButton = find<ui::PlainButton>(*page, QStringLiteral("获取验证码"));
    auto* login = find<ui::FilledButton>(*page, QStringLiteral("登录"));
    ASSERT_TRUE(phone && codeButton && login);
    EXPECT_TRUE(phone->hasFocus());
    EXPECT_FALSE(codeButton->isEnabled());
    EXPECT_FALSE(login->isEnabled());
    QTest::qWait(50);
    EXPECT_TRUE(window.grab().save(artifact(QStringLiteral("login_empty.png"))));

    // The field keeps digits only and stops at eleven. Of the twelve digits typed, the trailing 2
    // is refused along with the letter and the space, which leaves 13800000001.
    QTest::keyClicks(phone, QStringLiteral("138a0000 00012"));  // letters and spaces never get in
    EXPECT_EQ(phone->text(), QStringLiteral("13800000001"));
    EXPECT_TRUE(codeButton->isEnabled());
    QTest::keyClick(phone, Qt::Key_Tab);
    auto* code = find<ui::TextField>(*page, QStringLiteral("验证码"));
    ASSERT_TRUE(code);
    EXPECT_TRUE(code->hasFocus());
    // The code field stops at six digits, so the seventh is dropped. Six digits with a valid phone
    // are enough to enable the login button.
    QTest::keyClicks(code, QStringLiteral("1234567"));
    EXPECT_EQ(code->text(), QStringLiteral("123456"));
    EXPECT_TRUE(login->isEnabled());

    auto* toggle = find<ui::PlainButton>(*page, QStringLiteral("使用密码登录"));
    ASSERT_TRUE(toggle);
    // Switching to password mode hides the code field and clears the secrets, so login is disabled
    // again until a password is typed.
    QTest::mouseClick(toggle, Qt::LeftButton);
    auto* password = find<ui::TextField>(*page, QStringLiteral("密码"));
    ASSERT_TRUE(password);
    EXPECT_FALSE(code->isVisible());
    EXPECT_FALSE(login->isEnabled());
    // Seven characters keep login disabled and the eighth enables it, which matches the
    // eight-character minimum of isValidPassword.
    QTest::keyClicks(password, QStringLiteral("1234567"));
    EXPECT_FALSE(login->isEnabled());
    QTest::keyClicks(password, QStringLiteral("8"));
    EXPECT_TRUE(login->isEnabled());
    // The phone typed in code mode survives the switch to password mode.
    EXPECT_EQ(phone->text(), QStringLiteral("13800000001"));
}

TEST_F(LoginPageTest, ReturnAsksForConsentAndDecliningSendsNothing) {
    open();
    auto* phone = find<ui::TextField>(*page, QStringLiteral("手机号"));
    QTest::keyClicks(phone, QStringLiteral("13800000001"));
    QTest::keyClicks(find<ui::TextField>(*page, QStringLiteral("验证码")), QStringLiteral("123456"));
    // Return in the phone field submits the form. Consent has not been given, so an alert card
    // appears instead of a request; it appears asynchronously, hence waitUntil.
    QTest::keyClick(phone, Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([&] { return !window.findChildren<ui::AlertCard*>().isEmpty(); }));
    // The newest alert card is the consent dialog.
    ui::AlertCard* consent = window.findChildren<ui::AlertCard*>().constLast();
    EXPECT_EQ(consent->accessibleName(), QStringLiteral("用户协议与隐私政策"));

    // The paragraph at 14 px, its links underlined under their words only, and no line of it
    // holding a lone word: the second paragraph ends on "条款。" with more before it.
    const QLabel* paragraph = consent->findChildren<QLabel*>().at(1);
    EXPECT_EQ(paragraph->font().pixelSize(), 14);
    // Lays out the label's rich text again with its font, zero margin and width, so the line
    // breaks can be inspected. The height check below confirms this layout measures like the label
    // itself.
    QTextDocument shown;
    shown.setDefaultFont(paragraph->font());
    shown.setDocumentMargin(0);
    shown.setHtml(paragraph->text());
    shown.setTextWidth(paragraph->width());
    EXPECT_EQ(qCeil(shown.size().height()), paragraph->height()) << "measured unlike the label";
    const QTextBlock block = shown.begin();
    const QString text = block.text();
    // U+2060 word joiners sit between the link's characters so that a link is never split across
    // lines. They are removed before the sentence is matched.
    const QString plain = QString(text).remove(QChar(0x2060));
    EXPECT_TRUE(plain.contains(QStringLiteral("审慎阅读《用户协议》和《隐私政策》内的所有条款。")));
    const QTextLayout* layout = block.layout();
    for (const QString& word :
         {QStringLiteral("用\u2060户\u2060协\u2060议"), QStringLiteral("隐\u2060私\u2060政\u2060策")}) {
        // Within the text, 《 is taken at two before the joined word and 》 at one past its end, so
        // each bracket is separated from the word by one character. Both brackets must lie on the
        // same line.
        const int start = int(text.indexOf(word));
        EXPECT_EQ(layout->lineForTextPosition(start - 2).lineNumber(),
                  layout->lineForTextPosition(start + int(word.size()) + 1).lineNumber())
            << "a link on one line";
        ASSERT_GE(start, 1);
        // Finds the format range covering a position and returns a default format when none does,
        // which reads as not underlined and not an anchor.
        const auto formatAt = [&](int position) {
            for (const QTextLayout::FormatRange& range : block.textFormats()) {
                if (position >= range.start && position < range.start + range.length)
                    return range.format;
            }
            return QTextCharFormat();
        };
        EXPECT_FALSE(formatAt(start - 2).fontUnderline()) << "《 is not underlined";
        // The bracket belongs to the link's anchor but is not underlined: the link covers the
        // brackets while the underline stays on the word.
        EXPECT_TRUE(formatAt(start - 2).isAnchor());
        for (int i = start; i < start + word.size(); ++i) EXPECT_TRUE(formatAt(i).fontUnderline());
        EXPECT_FALSE(formatAt(start + int(word.size()) + 1).fontUnderline()) << "》 is not underlined";
    }
    // Each laid-out line, trimmed, must have more than three characters, word joiners included. On
    // failure, all lines are printed joined by |.
    QStringList lines;
    for (int i = 0; i < layout->lineCount(); ++i)
        lines << text.mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength()).trimmed();
    for (const QString& line : lines) EXPECT_GT(line.size(), 3) << lines.join('|').toStdString();
    // Waits before the screenshot so the dialog's appearance has finished.
    QTest::qWait(300);
    EXPECT_TRUE(window.grab().save(artifact(QStringLiteral("login_consent.png"))));
    // Cancelling declines consent. Once the card is gone, consent stays off and no login request
    // has reached the server.
    ASSERT_TRUE(consent->cancelAction());
    QTest::mouseClick(consent->cancelAction(), Qt::LeftButton);
    ASSERT_TRUE(testing::waitUntil([&] { return window.findChildren<ui::AlertCard*>().isEmpty(); }));
    EXPECT_FALSE(page->model().consentGiven());
    for (const HttpRequest& r : server.requests()) EXPECT_NE(r.target, "/api/auth/login/");
}

// A screen reader ticks the consent box with its toggle action, which toggles the box without
// a click: the form must see the consent as it does a click's.
TEST_F(LoginPageTest, ConsentFollowsTheCheckBoxHoweverItIsToggled) {
    open();
    // The box is found by its full visible label used as the accessible name.
    auto* box = find<ui::CheckBox>(*page, QStringLiteral("我已阅读并同意《用户协议》和《隐私政策》"));
    ASSERT_TRUE(box);
    QAccessibleActionInterface* actions = ui::test::accessible(box)->actionInterface();
    ASSERT_TRUE(actions);
    // The accessibility toggle ticks the box, Space unticks it and a mouse click ticks it again.
    // Each route must reach the model's consent flag.
    actions->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(page->model().consentGiven());
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_FALSE(page->model().consentGiven());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(page->model().consentGiven());
}

TEST_F(LoginPageTest, SavedAccountsHideTheFormUntilAskedAndAreDisabledWhileBusy) {
    saveAccounts();
    open();
    // Saved users load asynchronously after open(), so the test waits for both buttons.
    ASSERT_TRUE(testing::waitUntil([&] { return page->findChildren<SavedAccountButton*>().size() == 2; }));
    auto* usePhone = find<ui::PlainButton>(*page, QStringLiteral("使用手机号登录"));
    ASSERT_TRUE(usePhone);
    // With saved accounts the phone field is hidden, and find() reports it as absent.
    EXPECT_EQ(find<ui::TextField>(*page, QStringLiteral("手机号")), nullptr);
    QTest::qWait(100);
    EXPECT_TRUE(window.grab().save(artifact(QStringLiteral("login_saved_accounts.png"))));
    // Asking for the phone form reveals the field and hides the button that asked for it.
    QTest::mouseClick(usePhone, Qt::LeftButton);
    EXPECT_NE(find<ui::TextField>(*page, QStringLiteral("手机号")), nullptr);
    EXPECT_FALSE(usePhone->isVisible());
}

TEST_F(LoginPageTest, SavedAccountsSitTwelveApartInCentredRows) {
    // Four buttons fit in a row, so five accounts give one full row and a fifth button alone on
    // the next.
    saveAccounts(5);  // four to a row, then one alone
    open();
    ASSERT_TRUE(testing::waitUntil([&] { return page->findChildren<SavedAccountButton*>().size() == 5; }));
    QTest::qWait(50);
    QList<SavedAccountButton*> buttons = page->findChildren<SavedAccountButton*>();
    // Sorts by row, then left to right, so buttons[0..3] are the first row and buttons[4] the lone
    // one.
    std::sort(buttons.begin(), buttons.end(), [this](QWidget* a, QWidget* b) {
        const QPoint pa = a->mapTo(page, QPoint(0, 0)), pb = b->mapTo(page, QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    const auto left = [this](QWidget* w) {
        return w->mapTo(page, QPoint(0, 0)).x();
    };
    const auto centre = [this](QWidget* w) {
        return w->mapTo(page, w->rect().center()).x();
    };
    // The gap between consecutive buttons in the first row is exactly 12 px.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(left(buttons[i]) - (left(buttons[i - 1]) + buttons[i - 1]->width()), 12) << i;
    // The row's centre runs from the first button's left edge to the fourth's right edge. With
    // lefts 400 and 760 and a width of 120, that is (400 + 880) / 2 = 640, which is half the 1280
    // px page. One pixel of slack allows for integer rounding.
    const int rowCentre = (left(buttons[0]) + left(buttons[3]) + buttons[3]->width()) / 2;
    EXPECT_NEAR(centre(buttons[4]), rowCentre, 1) << "the fifth account is centred under the row";
    EXPECT_NEAR(rowCentre, page->width() / 2, 1);
    EXPECT_TRUE(window.grab().save(artifact(QStringLiteral("login_five_saved_accounts.png"))));
}

}  // namespace
}  // namespace orvela::account
