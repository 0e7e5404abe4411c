// The classroom page in a window, with its router, against the local lesson service: the user
// area, the phases of a lesson (photographed for review), reloads and the takeover notice.
#include "app/classroom/classroom_page.h"

#include "app/account/tls_configuration.h"
#include "app/classroom/level_panel.h"
#include "app/classroom/push_to_talk_button.h"
#include "app/classroom/status_pill.h"
#include "app/classroom/subject_badge.h"
#include "app/classroom/user_chip.h"
#include "app/classroom/voice_panel.h"
#include "app/shell/router.h"
#include "app/ui/alert_overlay.h"
#include "devserver/devserver.h"
#include "devserver/devserver_log.h"
#include "tests/classroom/classroom_services.h"
#include "tests/support/memory_key_store.h"
#include "tests/support/test_support.h"
#include "tests/ui/widget_test_support.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace orvela::classroom {
namespace {

using namespace std::chrono_literals;
using account::LogoutReason;
using orvela::classroom::testing::ClassroomServices;
using orvela::testing::drainEvents;
using orvela::testing::run;
using orvela::testing::waitUntil;

const QString kTrial = QStringLiteral("13800000001");
const QString kScheduled = QStringLiteral("13800000003");

// Stands in for the login screen: the test closes it.
class StubPage final : public shell::Page {
public:
    using Page::Page;
};

class ClassroomPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ORVELA_REQUIRE_SERVICE("x11");
        ASSERT_NO_FATAL_FAILURE(services.start(dir.path(), crashReporter));

        window.resize(1280, 720);
        router = new shell::Router(&window);
        router->addRoute({QStringLiteral("/classroom"), QStringLiteral("classroom"),
                          shell::PagePresentation::fading, [this](const shell::RouteMatch&, QWidget* parent) {
                              ++built;
                              return new ClassroomPage(pageServices(), parent);
                          }});
        router->addRoute({QStringLiteral("/login"), QStringLiteral("login"),
                          shell::PagePresentation::modalOpaque,
                          [](const shell::RouteMatch&, QWidget* parent) {
                              return new StubPage(parent);
                          }});
        router->addRoute({QStringLiteral("/settings"), QStringLiteral("settings"),
                          shell::PagePresentation::modalOpaque,
                          [](const shell::RouteMatch&, QWidget* parent) {
                              return new StubPage(parent);
                          }});
        ui::test::showActive(window);
    }

    void TearDown() override {
        delete router.data();
        drainEvents();
    }

    ClassroomPage::Services pageServices() {
        return {
            .controllerServices = [this] { return services.controllerServices(); },
            .reportStartupFailure = [](const QString&) {},
            .avatarGet = {},
            .imagePicker = nullptr,
            .checkForUpdate = [this]() -> QCoro::Task<> {
                ++updateChecks;
                co_return;
            },
        };
    }

    [[nodiscard]] ClassroomPage* page() const { return qobject_cast<ClassroomPage*>(router->topPage()); }
    [[nodiscard]] qint64 userId(const QString& phone) const { return services.userId(phone); }

    template <class W>
    [[nodiscard]] W* shown() const {
        for (W* widget : window.findChildren<W*>())
            if (widget->isVisible())
                return widget;
        return nullptr;
    }
    [[nodiscard]] int labelsShowing(const QString& text) const {
        int count = 0;
        for (QLabel* label : window.findChildren<QLabel*>())
            count += label->isVisible() && label->text() == text;
        return count;
    }

    void login(const QString& phone) { ASSERT_NO_FATAL_FAILURE(services.login(phone)); }
    void settle() {
        EXPECT_TRUE(waitUntil([this] { return !router->isAnimating(); }));
        QTest::qWait(250);  // fades of the controls
    }
    void shoot(const QString& name) {
        QDir().mkpath(QStringLiteral(ORVELA_ARTIFACTS_DIR));
        const QString file =
            QDir(QStringLiteral(ORVELA_ARTIFACTS_DIR)).filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(window.grab().save(file)) << file.toStdString();
    }

    QTemporaryDir dir;
    shell::NoCrashReporter crashReporter;
    ClassroomServices services;
    // Shorthands for what the tests reach most.
    devserver::DevServer*& server = services.server;
    account::AuthRepository*& auth = services.auth;
    QWidget window;
    QPointer<shell::Router> router;
    int built = 0;
    int updateChecks = 0;
};

TEST_F(ClassroomPageTest, SignedOutOffersSignInThenTheCountdownShowsTheBadge) {
    router->go(QStringLiteral("/classroom"));
    ASSERT_TRUE(page());
    ASSERT_TRUE(waitUntil([&] { return page()->isStarted(); }, 10s));
    ASSERT_TRUE(waitUntil([&] { return shown<SignInButton>() != nullptr; }));
    EXPECT_EQ(shown<UserChip>(), nullptr);
    EXPECT_EQ(shown<SubjectBadge>(), nullptr);
    EXPECT_EQ(labelsShowing(QStringLiteral("音频使用 AI 合成")), 1);
    EXPECT_EQ(page()->accessibleName(), QStringLiteral("课堂"));
    // The silent update check runs once the classroom has started and drawn.
    ASSERT_TRUE(waitUntil([&] { return updateChecks == 1; }));
    settle();
    shoot(QStringLiteral("classroom-signed-out"));

    // A lesson 90 s away: the sign-in button opens the login screen, and a sign-in starts the session.
    const QDateTime start = server->clock().now().addSecs(90);
    server->accounts().setCase(userId(kScheduled), devserver::LessonCase::scheduled, start,
                               start.addSecs(1200));
    QPointer<ClassroomPage> classroom = page();
    QTest::mouseClick(shown<SignInButton>(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return router->topPage() && router->topPage()->match().name == "login"; }));
    login(kScheduled);
    router->pop(true);
    ASSERT_TRUE(waitUntil(
        [&] {
            return classroom->controller()->status.value().value_or(QString()).startsWith(
                QStringLiteral("距上课还有"));
        },
        15s));
    ASSERT_TRUE(waitUntil([&] { return shown<UserChip>() != nullptr; }));
    EXPECT_EQ(shown<SignInButton>(), nullptr);
    SubjectBadge* badge = shown<SubjectBadge>();
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->timeText(), QStringLiteral("备课中"));
    EXPECT_TRUE(shown<StatusPill>()->shownText().startsWith(QStringLiteral("距上课还有")));
    settle();
    shoot(QStringLiteral("classroom-countdown"));
}

TEST_F(ClassroomPageTest, ATrialLessonConnects) {
    server->accounts().setSubject(userId(kTrial), devserver::kSubjectMath);
    login(kTrial);
    router->go(QStringLiteral("/classroom"));
    ASSERT_TRUE(waitUntil([&] { return page()->controller()->connectionReady.value(); }, 15s));
    ASSERT_TRUE(shown<UserChip>());
    ASSERT_TRUE(shown<SubjectBadge>());
    EXPECT_EQ(shown<SubjectBadge>()->timeText(), QStringLiteral("备课中"));
    VoicePanel* voicePanel = shown<VoicePanel>();
    ASSERT_TRUE(voicePanel);
    EXPECT_TRUE(shown<PushToTalkButton>());
    // Under the panel, at the bottom left.
    QLabel* note = nullptr;
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("音频使用 AI 合成"))
            note = label;
    ASSERT_TRUE(note);
    EXPECT_LE(voicePanel->geometry().bottom(), note->geometry().top());
    EXPECT_EQ(voicePanel->x(), note->x());
    settle();
    shoot(QStringLiteral("classroom-lesson"));

    // The pupil is thinking: the dinosaurs run until the answer's first level arrives.
    page()->controller()->voice().state.setValue(VoiceInteractorState::responding);
    ASSERT_TRUE(voicePanel->levelPanel()->showsParade());
    QTest::qWait(1500);
    shoot(QStringLiteral("classroom-responding"));
    page()->controller()->voice().state.setValue(VoiceInteractorState::idle);

    // Once the lesson's connection is gone, so is push-to-talk.
    page()->controller()->connectionReady.setValue(false);
    EXPECT_EQ(shown<VoicePanel>(), nullptr);
}

TEST_F(ClassroomPageTest, AReloadBuildsAFreshPageAndTheTakeoverIsShownOnce) {
    login(kTrial);
    router->go(QStringLiteral("/classroom"));
    ASSERT_TRUE(waitUntil([&] { return page()->isStarted(); }, 10s));
    QPointer<ClassroomPage> first = page();
    QPointer<ClassroomController> firstController = first->controller();
    EXPECT_EQ(built, 1);

    // The service ended the session with a takeover: the controller signs out and asks for a reload.
    ASSERT_TRUE(run(auth->logout(LogoutReason::kickedByOtherClient)));
    ASSERT_TRUE(waitUntil([&] { return page() && page() != first.data(); }));
    EXPECT_EQ(built, 2);
    EXPECT_TRUE(router->location().startsWith(QStringLiteral("/classroom")));
    EXPECT_NE(page()->match().key, QStringLiteral("init"));
    ASSERT_TRUE(waitUntil([&] { return !firstController || firstController->isDisposed(); }));
    ASSERT_TRUE(waitUntil([&] { return !first; }, 5s));  // the old page went, with its controller
    EXPECT_FALSE(firstController);
    ASSERT_TRUE(page()->controller());

    ASSERT_TRUE(waitUntil([&] { return labelsShowing(QStringLiteral("认证失败")) == 1; }));
    EXPECT_EQ(labelsShowing(QStringLiteral("登录过期，请重新登录")), 1);
    settle();
    shoot(QStringLiteral("classroom-takeover"));
    // Return on the alert's default action: the window may not be active under a bare X server, so
    // the key goes to the action itself rather than to whatever has the focus.
    ui::AlertCard* card = shown<ui::AlertCard>();
    ASSERT_NE(card, nullptr);
    QTest::keyClick(card->confirmAction(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return labelsShowing(QStringLiteral("认证失败")) == 0; }));

    // Taking the reason cleared it: another fresh page says nothing. The page looks for the reason
    // after its first frame and checks for updates after the first frame once started (the same
    // frame at the latest), so once that check ran and the events queued with it are done, the look
    // is over (the replaced page, gone, checks nothing).
    const int checksBefore = updateChecks;
    router->replace(QStringLiteral("/classroom?r=again"));
    ASSERT_TRUE(waitUntil([&] { return page() && page()->isStarted() && updateChecks > checksBefore; }, 10s));
    drainEvents();
    EXPECT_EQ(labelsShowing(QStringLiteral("认证失败")), 0);
    EXPECT_EQ(built, 3);
}

// A sign-out while the settings panel is open reloads the classroom under it: the panel closes
// and the old classroom goes with its controller, instead of the panel being replaced.
TEST_F(ClassroomPageTest, AReloadUnderTheSettingsPanelReplacesTheClassroomAndClosesThePanel) {
    login(kTrial);
    router->go(QStringLiteral("/classroom"));
    ASSERT_TRUE(waitUntil([&] { return page()->isStarted(); }, 10s));
    QPointer<ClassroomPage> first = page();
    QPointer<ClassroomController> firstController = first->controller();
    auto settings = router->push(QStringLiteral("settings"));
    settle();
    ASSERT_EQ(router->depth(), 2);

    ASSERT_TRUE(run(auth->logout(LogoutReason::kickedByOtherClient)));
    ASSERT_TRUE(waitUntil([&] { return built == 2; }));
    EXPECT_EQ(run(std::move(settings)), std::nullopt);
    EXPECT_EQ(router->depth(), 1);
    ASSERT_TRUE(page());
    EXPECT_NE(page(), first.data());
    EXPECT_TRUE(waitUntil([&] { return !firstController || firstController->isDisposed(); }));
}

// Two dialogs that each start the session again ("连接关闭" and "下课啦") can each bring back
// the same answer: the page shows one dialog of a kind at a time, and a fresh one once pressed.
TEST_F(ClassroomPageTest, ADialogOfAKindAlreadyShownIsNotRaisedAgain) {
    router->go(QStringLiteral("/classroom"));
    ASSERT_TRUE(waitUntil([&] { return page()->isStarted(); }, 10s));
    ClassroomController* controller = page()->controller();
    const UIAction tooShort{UIActionType::showRecordingTooShortDialog, std::nullopt};
    const auto cards = [&] {
        QList<ui::AlertCard*> visible;
        for (ui::AlertCard* card : window.findChildren<ui::AlertCard*>())
            if (card->isVisible())
                visible << card;
        return visible;
    };
    emit controller->actions(tooShort);
    emit controller->actions(tooShort);
    ASSERT_EQ(cards().size(), 1);
    const QPointer<ui::AlertCard> first = cards().front();

    // Pressed, it no longer counts even while it fades out.
    first->confirmAction()->click();
    emit controller->actions(tooShort);
    const QList<ui::AlertCard*> after = cards();
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](ui::AlertCard* card) { return card != first; }));
    ASSERT_TRUE(waitUntil([&] { return !first || !first->isVisible(); }));
    EXPECT_EQ(cards().size(), 1);
}

TEST_F(ClassroomPageTest, ActionsAfterDisposalAreIgnored) {
    router->go(QStringLiteral("/classroom"));
    ASSERT_TRUE(waitUntil([&] { return page()->isStarted(); }, 10s));
    ClassroomPage* current = page();
    current->dispose();
    EXPECT_FALSE(current->isMounted());
    EXPECT_TRUE(current->controller()->isDisposed());
    // A late action reaches nothing: no alert, no reload.
    emit current->controller()->actions(UIAction{UIActionType::showChatTrialOverDialog, std::nullopt});
    emit current->controller()->actions(UIAction{UIActionType::reload, std::nullopt});
    drainEvents();  // a reload would come as a queued call
    EXPECT_EQ(labelsShowing(QStringLiteral("试用结束")), 0);
    EXPECT_EQ(built, 1);
}

}  // namespace
}  // namespace orvela::classroom
