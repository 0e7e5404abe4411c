/*
 * Drives LegalDocumentPage inside a router window fixture with a fake fetcher whose requests wait
 * until the test releases them. Each test opens the page by registering a "/legal" route, going to
 * "/classroom" and pushing "/legal". It then checks the loading, loaded and failed states, retry
 * by keyboard, the font family of the rendered text, how clicked links are resolved and filtered,
 * and that leaving before a fetch ends returns to the page below.
 */
#include "app/shell/legal_page.h"
#include "tests/shell/shell_view_fixtures.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <deque>

namespace orvela::shell {
namespace {

// Answers each fetch when the test says so, with the next prepared outcome.
struct FakeDocuments {
    // Consumed front first, one outcome per answered fetch, so each test queues exactly as many
    // outcomes as the answers it gives.
    std::deque<Result<QString>> outcomes;
    std::vector<QUrl> asked;
    // Replaced on every fetch, so answer() always releases the most recent request.
    std::shared_ptr<PendingResult> gate;

    DocumentFetcher fetcher() {
        // Not a coroutine lambda: the page may go (and its copy of this function) while one waits.
        return [this](QUrl address) {
            // fetch is a static coroutine taking the pointer and the address by value, so its
            // frame holds its own copies and does not refer to the lambda's captures, which vanish
            // with the page.
            return fetch(this, std::move(address));
        };
    }
    static QCoro::Task<Result<QString>> fetch(FakeDocuments* self, QUrl address) {
        self->asked.push_back(address);
        // Parented to the application object, so the gate outlives the page that started the
        // fetch.
        self->gate = std::make_shared<PendingResult>(qApp);
        // The local copy keeps this gate alive in the coroutine frame even after a later fetch
        // replaces self->gate.
        const auto waitFor = self->gate;
        co_await waitFor->wait();
        Result<QString> outcome = self->outcomes.front();
        self->outcomes.pop_front();
        co_return outcome;
    }
    // Completing the gate resumes the waiting fetch, which then takes the next queued outcome.
    void answer() { gate->complete(std::nullopt); }
};

const QUrl kTerms(QStringLiteral("https://service.example/terms/"));

class LegalPageTest : public ::testing::Test {
protected:
    void open(LegalDocumentKind kind = LegalDocumentKind::termsOfService) {
        // The link opener passed to the page only records URLs in opened, so tests can see what
        // would have been launched.
        w.router->addRoute({QStringLiteral("/legal"), QStringLiteral("terms"), PagePresentation::standard,
                            [this, kind](const RouteMatch&, QWidget* parent) {
                                return new LegalDocumentPage(
                                    kind, kTerms, documents.fetcher(),
                                    [this](QWidget*, QUrl url) { opened.push_back(url); }, parent);
                            }});
        // Going to "/classroom" first leaves a page below "/legal" for the back test to return to.
        // The push task is kept in pushed so that test can await its result.
        w.router->go(QStringLiteral("/classroom"));
        pushed.emplace(w.router->push(QStringLiteral("/legal")));
        // Lets the push finish before topPage is read.
        w.settle();
        page = qobject_cast<LegalDocumentPage*>(w.router->topPage());
        ASSERT_TRUE(page);
    }

    fixtures::RouterWindow w;
    FakeDocuments documents;
    std::vector<QUrl> opened;
    std::optional<QCoro::Task<std::optional<QVariant>>> pushed;
    LegalDocumentPage* page = nullptr;
};

TEST_F(LegalPageTest, TitledByItsKind) {
    EXPECT_EQ(legalDocumentTitle(LegalDocumentKind::termsOfService), QStringLiteral("用户协议"));
    EXPECT_EQ(legalDocumentTitle(LegalDocumentKind::privacyPolicy), QStringLiteral("隐私政策"));
    // The privacy kind is opened to check that its title, not the terms title, is shown in a
    // label.
    open(LegalDocumentKind::privacyPolicy);
    QStringList texts;
    for (QLabel* label : page->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("隐私政策")));
}

TEST_F(LegalPageTest, ShowsTheFetchedDocumentAfterTheSpinner) {
    documents.outcomes.push_back(Result<QString>::ok(
        QStringLiteral("<h1>用户协议</h1><p>第一条 <a href=\"/privacy/\">隐私政策</a></p>")));
    open();
    // Still loading because the fetch is waiting on the gate; asked shows the page requested the
    // document address exactly once.
    EXPECT_EQ(page->state(), LegalDocumentPage::State::loading);
    EXPECT_EQ(documents.asked, std::vector<QUrl>{kTerms});
    documents.answer();
    // The fetch resumes through the event loop, so the state change is polled for rather than
    // expected at once.
    ASSERT_TRUE(testing::waitUntil([&] { return page->state() == LegalDocumentPage::State::loaded; }));
    EXPECT_TRUE(page->document()->isVisible());
    EXPECT_TRUE(page->document()->toPlainText().contains(QStringLiteral("第一条")));
}

TEST_F(LegalPageTest, LatinAndChineseTextShowInTheScreensOneFamily) {
    // The stylesheet asks for sans-serif in the body and serif in the heading; every fragment is
    // still expected to carry the single family the screen uses.
    documents.outcomes.push_back(Result<QString>::ok(QStringLiteral(
        "<html><head><style>body{font-family:sans-serif} h1{font-family:serif}</style></head>"
        "<body><h1>用户服务协议</h1><p>欢迎使用 Orvela。<b>Orvela</b> 提供语音课堂。</p></body></html>")));
    open();
    documents.answer();
    ASSERT_TRUE(testing::waitUntil([&] { return page->state() == LegalDocumentPage::State::loaded; }));
    int runs = 0;
    for (QTextBlock block = page->document()->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            EXPECT_EQ(format.fontFamilies().toStringList(), QStringList{QStringLiteral("Noto Sans CJK SC")})
                << it.fragment().text().toStdString();
            ++runs;
        }
    }
    // Heading, plain text and bold text give at least three fragments, so the loop cannot pass by
    // checking nothing.
    EXPECT_GE(runs, 3);
}

TEST_F(LegalPageTest, AFailedFetchSaysSoAndRetries) {
    documents.outcomes.push_back(
        Result<QString>::error(makeError<NetworkFailure>(QStringLiteral("refused"))));
    // The second outcome is what the retry receives.
    documents.outcomes.push_back(Result<QString>::ok(QStringLiteral("<p>条款</p>")));
    open();
    documents.answer();
    ASSERT_TRUE(testing::waitUntil([&] { return page->state() == LegalDocumentPage::State::failed; }));
    auto* message = page->findChild<QLabel*>(QStringLiteral("legalFailure"));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), QStringLiteral("无法加载文档"));
    QAbstractButton* retry = nullptr;
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
        if (button->text() == QStringLiteral("重试"))
            retry = button;
    }
    ASSERT_TRUE(retry && retry->isVisible());
    // Focus lands on the retry button after the failure, which is why a space key press on it is
    // enough to trigger it.
    EXPECT_TRUE(retry->hasFocus());
    QTest::keyClick(retry, Qt::Key_Space);
    // The page returns to loading as soon as the key is handled, before the new fetch is answered.
    EXPECT_EQ(page->state(), LegalDocumentPage::State::loading);
    documents.answer();
    ASSERT_TRUE(testing::waitUntil([&] { return page->state() == LegalDocumentPage::State::loaded; }));
    // One fetch for the failed attempt and one for the retry.
    EXPECT_EQ(documents.asked.size(), 2u);
}

TEST_F(LegalPageTest, LinksOpenOutsideResolvedAgainstTheDocument) {
    open();
    // A relative link resolves against the document address, so "/privacy/" becomes the service's
    // privacy page. javascript:, file: and fragment-only links are never passed to the opener.
    const struct {
        const char* link;
        const char* opened;  // nullptr: not opened
    } cases[] = {
        {"/privacy/", "https://service.example/privacy/"},
        {"https://other.example/x", "https://other.example/x"},
        {"mailto:help@service.example", "mailto:help@service.example"},
        {"javascript:alert(1)", nullptr},
        {"file:///etc/passwd", nullptr},
        {"#section", nullptr},
    };
    for (const auto& c : cases) {
        opened.clear();
        // Emitting the signal directly acts as a click without needing the link laid out on
        // screen.
        emit page->document()->anchorClicked(QUrl(QString::fromUtf8(c.link)));
        if (c.opened)
            EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QString::fromUtf8(c.opened))}) << c.link;
        else
            EXPECT_TRUE(opened.empty()) << c.link;
    }
}

TEST_F(LegalPageTest, BackReturnsToThePageBelowAndALateDocumentIsIgnored) {
    documents.outcomes.push_back(Result<QString>::ok(QStringLiteral("<p>late</p>")));
    open();
    QPushButton* back = nullptr;
    for (QPushButton* button : page->findChildren<QPushButton*>()) {
        if (button->accessibleName() == QStringLiteral("返回"))
            back = button;
    }
    ASSERT_TRUE(back);
    back->setFocus();
    QTest::keyClick(back, Qt::Key_Return);
    // Going back completes the push with no result; the five-second bound keeps a hung pop from
    // stalling the run.
    EXPECT_EQ(testing::run(std::move(*pushed), std::chrono::seconds(5)), std::nullopt);
    EXPECT_EQ(w.router->topPage()->match().name, QStringLiteral("classroom"));
    // The fetch is released only after the page is gone, and draining events lets the late
    // document arrive and run whatever it triggers.
    documents.answer();
    testing::drainEvents();
    w.settle();
}

}  // namespace
}  // namespace orvela::shell
